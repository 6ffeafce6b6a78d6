#pragma once
// The logo window without widgets, for the command-line client and the tests: the picture is
// a logo_dots (black or white dots), the fields plain texts.
#include "logo/logo_codec.h"
#include "logo/logo_transfer.h"
#include "logo/picture.h"

#include <map>
#include <string>
#include <utility>

namespace kaltrix {

class headless_logo_view : public logo_view {
public:
    // The form's initial state: a white 384 x 96 picture, Edit5 "384", Edit6 "96",
    // "Печать логотипа" ticked, "Записать в ЭККА" and "Очистить" disabled, the other managed
    // buttons enabled, "Стоп" disabled, progress 0 of 0 ... 100.
    headless_logo_view();

    bool button_enabled(int key) const override;
    void set_button_enabled(int key, bool enabled) override { buttons_[key] = enabled; }
    void set_stop_enabled(bool enabled) override { stop_enabled_ = enabled; }
    val_but& button_states() override { return button_states_; }

    int picture_width() const override { return picture_.width; }
    int picture_height() const override { return picture_.height; }
    void resize_picture(int width, int height) override;
    // A dot is black where rgb would print (dot_prints), as the windows' write would take it.
    void set_dot(int x, int y, std::uint32_t rgb) override;
    void show_dots(const logo_dots& dots, std::int64_t first_dot, std::int64_t count) override;
    // logo_black_rgb or logo_white_rgb.
    std::uint32_t dot_rgb(int x, int y) const override;
    void redraw_picture() override { ++redraws_; }
    // The picture's dots by the rule set (threshold at first).
    void show_picture(const rgb_picture& picture) override;

    std::string width_text() const override { return width_text_; }
    std::string height_text() const override { return height_text_; }
    void set_size_texts(const std::string& width, const std::string& height) override;
    bool print_logo() const override { return print_logo_; }
    bool fit_to_logo() const override { return fit_to_logo_; }

    void set_progress_range(int minimum, int maximum) override;
    void set_progress(int position) override { progress_ = position; }
    int progress() const override { return progress_; }
    void repaint_now() override { ++repaints_; }

    // The picture, to fill before a write or to take after a read.
    const logo_dots& picture() const { return picture_; }
    void set_picture(logo_dots dots) { picture_ = std::move(dots); }
    void set_print_logo(bool print) { print_logo_ = print; }
    void set_fit_to_logo(bool fit) { fit_to_logo_ = fit; }
    // The rule of the pictures shown from then on.
    void set_picture_rule(picture_rule rule) { rule_ = rule; }

    bool stop_enabled() const { return stop_enabled_; }
    int progress_maximum() const { return progress_maximum_; }
    int redraws() const { return redraws_; }
    int repaints() const { return repaints_; }

private:
    std::map<int, bool> buttons_;
    bool stop_enabled_ = false;
    val_but button_states_;
    logo_dots picture_{logo_max_width, logo_max_height};
    std::string width_text_ = "384";
    std::string height_text_ = "96";
    bool print_logo_ = true;
    bool fit_to_logo_ = false;
    picture_rule rule_ = picture_rule::threshold;
    int progress_maximum_ = 100;
    int progress_ = 0;
    int redraws_ = 0;
    int repaints_ = 0;
};

} // namespace kaltrix
