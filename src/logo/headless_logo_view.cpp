/*
 * Keeps the logo window's state in plain fields, so that code written against logo_view can run
 * without widgets. Colours are reduced to black or white as they arrive, through set_dot or
 * show_picture, and dot_rgb gives back only those two. Resizing replaces the picture and drops its
 * dots.
 */
#include "logo/headless_logo_view.h"

#include <algorithm>
#include <cstdint>

namespace kaltrix {

headless_logo_view::headless_logo_view() {
    for (const int key : managed_buttons) {
        buttons_[key] = true;
    }
    // Set after the loop, so that these two end up disabled even if it enabled them.
    buttons_[write_button] = false;
    buttons_[8] = false;
}

bool headless_logo_view::button_enabled(int key) const {
    const auto it = buttons_.find(key);
    return it != buttons_.end() && it->second;
}

void headless_logo_view::resize_picture(int width, int height) {
    if (width <= 0 || height <= 0) {
        // One size that is not positive empties both, where logo_dots alone would keep the other.
        width = 0;
        height = 0;
    }
    picture_ = logo_dots(width, height);
}

void headless_logo_view::set_dot(int x, int y, std::uint32_t rgb) {
    picture_.set(x, y, dot_prints(rgb));
}

void headless_logo_view::show_dots(const logo_dots& dots, std::int64_t first_dot,
                                   std::int64_t count) {
    // In rows of 8 dots, dot 9 is (1, 1); in rows of 16 it is (9, 0). So differing widths go
    // through coordinates, and dots outside this picture are dropped.
    if (dots.width != picture_.width) {
        paint_dots(dots, first_dot, count,
                   [this](int x, int y, std::uint32_t rgb) { set_dot(x, y, rgb); });
        return;
    }
    // Rows of one width: dot n there is dot n here, so the run is copied whole.
    const dot_run run =
        dots_within(std::min(dots.dot_count(), picture_.dot_count()), first_dot, count);
    std::transform(dots.black.begin() + run.begin, dots.black.begin() + run.end,
                   picture_.black.begin() + run.begin,
                   [](std::uint8_t dot) { return static_cast<std::uint8_t>(dot != 0 ? 1 : 0); });
}

std::uint32_t headless_logo_view::dot_rgb(int x, int y) const {
    return picture_.get(x, y) ? logo_black_rgb : logo_white_rgb;
}

void headless_logo_view::show_picture(const rgb_picture& picture) {
    picture_ = dots_of_picture(picture, rule_);
}

void headless_logo_view::set_size_texts(const std::string& width, const std::string& height) {
    width_text_ = width;
    height_text_ = height;
}

void headless_logo_view::set_progress_range(int /*minimum*/, int maximum) {
    progress_maximum_ = maximum;
}

} // namespace kaltrix
