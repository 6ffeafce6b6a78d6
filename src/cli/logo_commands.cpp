#include "cli/logo_commands.h"

#include "base/file_dialog.h"
#include "base/files.h"
#include "cli/picture_module.h"
#include "cli/session.h"
#include "cli/texts.h"
#include "editor/grid_fill.h"
#include "logo/headless_logo_view.h"
#include "logo/logo_file_ops.h"
#include "logo/logo_transfer.h"
#include "logo/picture.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace kaltrix::cli {

void declare_logo_read(command_options& o) {
    o.link()
        .value("o,out", "FILE",
               "save to FILE, replaced only once the read succeeded "
               "(default: standard output)")
        .value("out-dir", "DIR", "with --devices: save DIR/<ID>.BMP for each register")
        .describe("Reads the user logo into a 1-bit BMP file.")
        .example("logo-read --out logo.BMP");
}

void declare_logo_write(command_options& o) {
    o.arguments("--in FILE", 0, 0)
        .link()
        .value("i,in", "FILE", "the picture file (BMP, PNG, JPEG, GIF, ...)")
        .value("width", "X", "the dots a line (default: the picture's width, at most 384)")
        .value("height", "Y", "the lines (default: the picture's height, at most 96)")
        .flag("no-print", "do not print the logo on receipts")
        .flag("dither", "Floyd-Steinberg dithering of the luma instead of a threshold (for "
                        "photographs)")
        .flag("fit", "scale a picture larger than 384 x 96 down to fit, keeping its proportions")
        .flag("crop", "write the top-left 384 x 96 dots of a larger picture")
        .describe("Writes the picture file FILE as the user logo: its top-left X x Y dots, a "
                  "dot printed where the picture is darker than middle grey (luma 0.299 R + "
                  "0.587 G + 0.114 B below 128 of 255), or by Floyd-Steinberg dithering of "
                  "that luma with --dither; printed on receipts unless --no-print. A picture "
                  "larger than 384 x 96 is refused before connecting unless --fit or --crop "
                  "says what to do with it.")
        .example("logo-write --in logo.BMP")
        .example("logo-write --in banner.png --fit")
        .example("logo-write --in photo.jpg --dither");
}

namespace {

namespace fs = std::filesystem;

// After "Рисунок W x H": what logo-write says of a picture larger than the logo.
constexpr const char* cli_picture_larger =
    " больше логотипа 384 x 96: --fit уменьшит его, сохранив пропорции, --crop запишет его "
    "левую верхнюю часть";

// The logo window of the command line: its progress bar, counted in dots, drives the meter
// in records of 192 dots.
class console_logo_view : public headless_logo_view {
public:
    explicit console_logo_view(progress_meter& meter) : meter_(meter) {}
    // The window as another one was left: a picture opened and its fields typed.
    console_logo_view(progress_meter& meter, const headless_logo_view& prepared)
        : headless_logo_view(prepared), meter_(meter) {}

    void set_progress_range(int minimum, int maximum) override {
        headless_logo_view::set_progress_range(minimum, maximum);
        if (maximum > 0) {
            meter_.start((std::int64_t{maximum} + logo_dots_per_record - 1) / logo_dots_per_record,
                         "records");
        }
    }
    void set_progress(int position) override {
        headless_logo_view::set_progress(position);
        if (position > 0) {
            const std::int64_t records =
                (std::int64_t{position} + logo_dots_per_record - 1) / logo_dots_per_record;
            records_reached_ = std::max(records_reached_, records);
            meter_.update(records);
        }
    }
    // The most records the progress bar has shown (it is reset when an operation ends).
    std::int64_t records_reached() const { return records_reached_; }

private:
    progress_meter& meter_;
    std::int64_t records_reached_ = 0;
};

// What "Дополнительные" item 8 prepares: the logo table current (its batch_read decides how
// the logo records are asked for), the grid window captioned for it but not shown.
logo_context prepare_logo(session& s, console_logo_view& window, std::ostream& err) {
    t& logo_table = *s.state.tables.find_number(logo_table_number);
    ShowTable(s.state.current_table, s.window, logo_table);
    s.ctx.current_table = s.state.current_table;
    transfer_buffer& buffer = s.state.transfer.buffer;
    // The transfer error dialog after ten unanswered writes of the receipt parameters: there
    // is no one to ask, so the operation ends, as "Завершить операцию" ends it.
    return make_logo_context(s.state, s.ctx, window, [&buffer, &err] {
        err << "kaltrix-cli: "
            << tr("the register did not take the receipt parameters in ten attempts") << '\n';
        apply_error_choice(buffer, error_choice::end_operation);
    });
}

// "Открыть" and "Сохранить" of the logo window, with the name given on the command line.
logo_file_context file_context(session& s, logo_view& window, file_dialog& dialog,
                               const picture_codec& codec) {
    return {window, s.ui, dialog, codec, *s.state.tables.find_number(logo_table_number)};
}

// What logo-write sends: the window as "Открыть" and the typed fields left it.
struct logo_plan {
    headless_logo_view window;
};

register_result logo_read_register(session& s, std::ostream& out, const fs::path* save_to) {
    register_result result;
    if (!s.connect_register()) {
        return result;
    }
    console_logo_view window(s.meter);
    logo_context ctx = prepare_logo(s, window, s.err());
    const logo_end end = read_logo(ctx);
    s.meter.finish();
    result.records = window.records_reached();
    if (end != logo_end::completed || s.interrupted()) {
        result.absent = end == logo_end::not_programmed && !s.interrupted();
        return result;
    }

    const picture_codec& codec = loaded_picture_codec();
    if (save_to == nullptr) {
        const std::string bytes = logo_picture_bmp(window, codec);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!bytes.empty() && out.good()) {
            result.status = exit_ok;
            return result;
        }
        s.ui.show_message(cp(logo_text::cannot_open_file) + "-");
        return result;
    }
    given_file_dialog dialog{*save_to};
    logo_file_context files = file_context(s, window, dialog, codec);
    const file_result saved = SaveLogoFile(files, save_naming::as_chosen);
    result.status = saved == file_result::done ? exit_ok : exit_failed;
    return result;
}

register_result logo_write_register(session& s, const logo_plan& plan) {
    register_result result;
    if (!s.connect_register()) {
        return result;
    }
    console_logo_view window(s.meter, plan.window);
    logo_context ctx = prepare_logo(s, window, s.err());
    // What "Открыть" left in the table beside the window.
    s.state.tables.find_number(logo_table_number)->set_has_data(true);

    const int shown_before = s.ui.messages_shown();
    const logo_end end = write_logo(ctx);
    s.meter.finish();
    result.records = window.records_reached();
    if (end != logo_end::completed || s.interrupted() || s.ui.messages_shown() != shown_before) {
        return result;
    }
    result.status = exit_ok;
    return result;
}

} // namespace

std::optional<register_command> prepare_logo_read(const invocation&, platform&) {
    // Before connecting: a logo read that could not be saved would be lost.
    loaded_picture_codec();
    const catalogue tables;
    return register_command{
        logo_read_register,
        cp1251_to_utf8(tables.find_number(logo_table_number)->get_default_ext())};
}

std::optional<register_command> prepare_logo_write(const invocation& call, platform& ui) {
    if (!call.options.contains("in")) {
        throw usage_error(tr("'{1}' needs --in FILE", {"logo-write"}));
    }
    // The sizes typed before "Записать в ЭККА"; empty: the ones the picture gave.
    const std::string width = call.options.contains("width")
                                  ? std::to_string(number_option(call, "width", 0))
                                  : std::string();
    const std::string height = call.options.contains("height")
                                   ? std::to_string(number_option(call, "height", 0))
                                   : std::string();
    auto plan = std::make_shared<logo_plan>();
    headless_logo_view& window = plan->window;
    // "Растрирование" and "Вписать" as ticked before "Открыть", which shows the picture by them.
    window.set_picture_rule(call.options.contains("dither") ? picture_rule::dither
                                                            : picture_rule::threshold);
    const bool fit = call.options.contains("fit");
    const bool crop = call.options.contains("crop");
    if (fit && crop) {
        throw usage_error(tr("--fit and --crop do not go together"));
    }
    window.set_fit_to_logo(fit);
    // "Открыть", before any register is connected: the fields as they stand must allow a
    // picture, then the file must be one.
    catalogue tables;
    const picture_codec& codec = loaded_picture_codec();
    const fs::path in(call.option("in"));
    // A picture larger than the logo is refused unless the command line says what to do with
    // it: nothing is connected for a logo the user did not mean.
    if (!fit && !crop) {
        const std::optional<std::string> bytes = read_file_limited(in).bytes;
        const std::optional<rgb_picture> picture =
            bytes ? codec.decode(*bytes) : std::optional<rgb_picture>();
        if (picture && (picture->width > logo_max_width || picture->height > logo_max_height)) {
            ui.show_message(cp(logo_text::picture_larger_before) + std::to_string(picture->width) +
                            cp(logo_text::times) + std::to_string(picture->height) +
                            cp(cli_picture_larger));
            return std::nullopt;
        }
    }
    given_file_dialog dialog{in};
    logo_file_context files{window, ui, dialog, codec, *tables.find_number(logo_table_number)};
    if (OpenLogoFile(files) != file_result::done) {
        return std::nullopt;
    }
    // What the user types before "Записать в ЭККА".
    window.set_size_texts(width.empty() ? window.width_text() : width,
                          height.empty() ? window.height_text() : height);
    window.set_print_logo(!call.options.contains("no-print"));
    // The size the write refuses, refused here already.
    if (check_load_size(window.width_text(), window.height_text()) != load_check::ok) {
        ui.show_message(cp(logo_text::write_too_large));
        return std::nullopt;
    }
    return register_command{
        [plan = std::shared_ptr<const logo_plan>(std::move(plan))](
            session& s, std::ostream&, const fs::path*) { return logo_write_register(s, *plan); },
        {}};
}

int run_logo_read(const invocation& call, std::ostream& out, std::ostream& err) {
    // "-" is standard output, as no --out at all.
    const bool to_standard_output = !call.options.contains("out") || call.option("out") == "-";
    if (to_standard_output && is_terminal_output(out)) {
        throw usage_error(tr("logo-read writes a BMP picture, which a terminal cannot show: "
                             "give --out FILE or redirect standard output"));
    }
    const std::optional<fs::path> out_path =
        call.options.contains("out") && call.option("out") != "-"
            ? std::optional(fs::path(call.option("out")))
            : std::nullopt;
    return run_on_register(call, out, err, prepare_logo_read, out_path ? &*out_path : nullptr);
}

int run_logo_write(const invocation& call, std::ostream& out, std::ostream& err) {
    return run_on_register(call, out, err, prepare_logo_write);
}

} // namespace kaltrix::cli
