#include "cli/logo_commands.h"

#include "editor/grid_fill.h"
#include "cli/session.h"
#include "editor/table_file.h"
#include "logo/bmp_file.h"
#include "logo/headless_logo_window.h"
#include "logo/logo_transfer.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace kaltrix::cli {

namespace {

namespace fs = std::filesystem;

// The logo window of the command line: its progress bar, counted in dots, drives the meter
// in records of 192 dots.
class console_logo_window : public headless_logo_window {
public:
    explicit console_logo_window(progress_meter& meter) : meter_(meter) {}

    void set_progress_range(int minimum, int maximum) override {
        headless_logo_window::set_progress_range(minimum, maximum);
        if (maximum > 0) {
            meter_.start((std::int64_t{maximum} + logo_dots_per_record - 1) / logo_dots_per_record,
                         "records");
        }
    }
    void set_progress(int position) override {
        headless_logo_window::set_progress(position);
        if (position > 0) {
            meter_.update((std::int64_t{position} + logo_dots_per_record - 1) /
                          logo_dots_per_record);
        }
    }

private:
    progress_meter& meter_;
};

// What "Дополнительные" item 8 prepares: the logo table current (its batch_read decides how
// the logo records are asked for), the grid window captioned for it but not shown.
logo_context prepare_logo(session& s, console_logo_window& window, std::ostream& err) {
    t& logo_table = *s.state.tables.find_number(logo_table_number);
    ShowTable(s.state.current_table, s.window, logo_table);
    s.ctx.current_table = s.state.current_table;
    transfer_buffer& buffer = s.state.transfer.buffer;
    // The transfer error dialog after ten unanswered writes of the receipt parameters: there
    // is no one to ask, so the operation ends, as "Завершить операцию" ends it.
    return make_logo_context(s.state, s.ctx, window, [&buffer, &err] {
        err << "kaltrix-cli: the register did not take the receipt parameters in ten attempts\n";
        apply_error_choice(buffer, error_choice::end_operation);
    });
}

bmp_picture picture_of(const logo_dots& dots) {
    bmp_picture picture(dots.width, dots.height);
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            picture.set(x, y, dots.get(x, y) ? logo_black_rgb : logo_white_rgb);
        }
    }
    return picture;
}

// The picture as the logo window holds a loaded file: a dot prints when its red component
// is even.
logo_dots dots_of(const bmp_picture& picture) {
    logo_dots dots(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            dots.set(x, y, ((picture.at(x, y) >> 16) & 1) == 0);
        }
    }
    return dots;
}

} // namespace

int run_logo_read(const invocation& call, std::ostream& out, std::ostream& err) {
    session s(err, link_options_of(call));
    if (!s.connect()) {
        return exit_failed;
    }
    console_logo_window window(s.meter);
    logo_context ctx = prepare_logo(s, window, err);
    const logo_end end = read_logo(ctx);
    s.meter.finish();
    if (end != logo_end::completed || s.interrupted()) {
        return exit_failed;
    }

    const std::string bytes = format_bmp_1bit(picture_of(window.picture()));
    if (!call.options.contains("out")) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (out.good()) {
            return exit_ok;
        }
        s.ui.show_message(cp(logo_text::cannot_open_file) + "-");
        return exit_failed;
    }
    const fs::path path(call.option("out"));
    if (!write_file_replacing(path, bytes)) {
        s.ui.show_message(cp(logo_text::cannot_open_file) + utf8_to_cp1251(call.option("out")));
        return exit_failed;
    }
    return exit_ok;
}

int run_logo_write(const invocation& call, std::ostream&, std::ostream& err) {
    if (!call.options.contains("in")) {
        throw usage_error("'logo-write' needs --in FILE");
    }
    // The sizes typed before "Записать в ЭККА"; empty: the ones the picture gave.
    const std::string width = call.options.contains("width")
                                  ? std::to_string(number_option(call, "width", 0))
                                  : std::string();
    const std::string height = call.options.contains("height")
                                   ? std::to_string(number_option(call, "height", 0))
                                   : std::string();
    session s(err, link_options_of(call));
    if (!s.connect()) {
        return exit_failed;
    }
    console_logo_window window(s.meter);
    logo_context ctx = prepare_logo(s, window, err);

    // "Открыть": the fields as they stand must allow a picture, then the file must be one.
    switch (check_load_size(window.width_text(), window.height_text())) {
    case load_check::ok:
        break;
    case load_check::bad_size:
        s.ui.show_message(cp(logo_text::load_bad_size));
        return exit_failed;
    case load_check::not_a_number:
        s.ui.show_message(cp(logo_text::load_failed));
        return exit_failed;
    }
    const std::optional<std::string> bytes = read_file_bytes(fs::path(call.option("in")));
    const std::optional<bmp_picture> picture = bytes ? parse_bmp(*bytes) : std::nullopt;
    if (!picture) {
        s.ui.show_message(cp(logo_text::load_failed));
        return exit_failed;
    }
    window.set_picture(dots_of(*picture));
    window.set_size_texts(loaded_size_text(picture->width, logo_max_width),
                          loaded_size_text(picture->height, logo_max_height));
    if (ctx.logo_table != nullptr) {
        ctx.logo_table->set_has_data(true);
    }

    // What the user types before "Записать в ЭККА".
    window.set_size_texts(width.empty() ? window.width_text() : width,
                          height.empty() ? window.height_text() : height);
    window.set_print_logo(!call.options.contains("no-print"));

    const int shown_before = s.ui.messages_shown();
    const logo_end end = write_logo(ctx);
    s.meter.finish();
    if (end != logo_end::completed || s.interrupted() || s.ui.messages_shown() != shown_before) {
        return exit_failed;
    }
    return exit_ok;
}

} // namespace kaltrix::cli
