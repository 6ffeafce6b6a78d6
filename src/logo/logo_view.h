#pragma once
// The logo window's port: what the core's logo operations reach of the window.
#include "base/operation_guard.h"

#include <cstdint>
#include <string>

namespace kaltrix {

struct logo_dots;
struct rgb_picture;

// The logo window as the core sees it: its managed buttons ("Закрыть" 1, "Сохранить" 2,
// "Открыть" 3, "Записать в ЭККА" 4, "Очистить" 8, "Прочитать из ЭККА" 9, "О программе" 10,
// "Очистить таблицу" 16) and "Стоп", the picture Image1, the size fields, "Печать логотипа"
// and the progress bar. The form implements it over its widgets.
class logo_view : public button_panel {
public:
    // Image1's picture, width x height dots.
    virtual int picture_width() const = 0;
    virtual int picture_height() const = 0;
    // The picture becomes width x height dots (0 x 0 for a size not positive), all white.
    virtual void resize_picture(int width, int height) = 0;
    // Sets dot (x, y) to rgb (0xRRGGBB); a dot outside the picture is ignored.
    virtual void set_dot(int x, int y, std::uint32_t rgb) = 0;
    // Sets the dots first_dot ... first_dot + count - 1 of `dots` (numbered row by row) to
    // black or white as they are there, each at its own (x, y), as set_dot would: the dots a
    // logo read has just taken.
    virtual void show_dots(const logo_dots& dots, std::int64_t first_dot, std::int64_t count) = 0;
    // The colour (0xRRGGBB) of dot (x, y); called only inside the picture.
    virtual std::uint32_t dot_rgb(int x, int y) const = 0;
    // Shows the picture's dots as they are now.
    virtual void redraw_picture() = 0;
    // The picture becomes a loaded one, in its size, shown as the dots it will print: each
    // dot black or white by dots_of_picture, under the rule the window is set to.
    virtual void show_picture(const rgb_picture& picture) = 0;

    virtual std::string width_text() const = 0;  // Edit5 "ШиринаХ:"
    virtual std::string height_text() const = 0; // Edit6 "ВысотаY:"
    virtual void set_size_texts(const std::string& width, const std::string& height) = 0;
    virtual bool print_logo() const = 0; // CheckBox2 "Печать логотипа"
    // CheckBox4 "Вписать": a picture larger than the logo is scaled down to fit when loaded.
    virtual bool fit_to_logo() const = 0;

    virtual void set_progress_range(int minimum, int maximum) = 0; // ProgressBar1
    virtual void set_progress(int position) = 0;
    virtual int progress() const = 0;

    // Repaints the whole window at once.
    virtual void repaint_now() = 0;
};

} // namespace kaltrix
