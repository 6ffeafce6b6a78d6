#include "logo/logo_file_ops.h"
#include "tables/catalogue.h"

#include "base/files.h"
#include "base/platform.h"
#include "logo/logo_transfer.h"
#include "logo/picture.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace kaltrix {

namespace {

// SaveButtonStates and DisableButtons for the time of a file operation, RestoreButtonStates
// at its end whichever way it comes. "Стоп" stays as it is: neither operation can be stopped.
class buttons_held {
public:
    explicit buttons_held(logo_view& window) : window_(window) {
        SaveButtonStates(window_);
        DisableButtons(window_);
    }
    ~buttons_held() { restore(); }
    buttons_held(const buttons_held&) = delete;
    buttons_held& operator=(const buttons_held&) = delete;

    void restore() {
        if (!restored_) {
            restored_ = true;
            RestoreButtonStates(window_);
        }
    }

private:
    logo_view& window_;
    bool restored_ = false;
};

// The program's current folder, where the save dialog starts; empty (the dialog stays where
// it was) when it cannot be told.
std::filesystem::path current_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : folder;
}

} // namespace

file_result OpenLogoFile(logo_file_context& ctx) {
    logo_view& window = ctx.window;
    switch (check_load_size(window.width_text(), window.height_text())) {
    case load_check::ok:
        break;
    case load_check::bad_size:
        ctx.ui.show_message(cp(logo_text::load_bad_size));
        return file_result::refused;
    case load_check::not_a_number:
        ctx.ui.show_message(cp(logo_text::load_failed));
        return file_result::refused;
    }
    buttons_held buttons(window);
    // Pictures of every kind the codec reads first, then the logo table's own filter.
    const std::optional<std::filesystem::path> chosen = ctx.dialog.choose_open_file(
        cp(logo_text::images_filter) + "|" + ctx.logo_table.get_file_filter(),
        ctx.logo_table.get_dialog_title(), {.folder = {}, .first_filter = true});
    file_result result = file_result::cancelled;
    if (chosen) {
        const std::optional<std::string> bytes = read_file_limited(*chosen).bytes;
        std::optional<rgb_picture> picture = bytes ? ctx.codec.decode(*bytes) : std::nullopt;
        if (!picture) {
            // The buttons as before the operation; "Записать в ЭККА" stays as it was.
            buttons.restore();
            ctx.ui.show_message(cp(logo_text::load_failed));
            return file_result::failed;
        }
        const bool larger = picture->width > logo_max_width || picture->height > logo_max_height;
        if (larger && window.fit_to_logo()) {
            picture = fit_picture(*picture, logo_max_width, logo_max_height);
        }
        window.show_picture(*picture);
        ctx.logo_table.set_has_data(true);
        window.set_size_texts(loaded_size_text(picture->width, logo_max_width),
                              loaded_size_text(picture->height, logo_max_height));
        result = file_result::done;
        // The fields keep only the top-left part: said, not done in silence.
        if (larger && !window.fit_to_logo()) {
            ctx.ui.show_message(picture_larger_message(picture->width, picture->height));
        }
    }
    buttons.restore();
    // After the restore, which would otherwise take it back.
    window.set_button_enabled(write_button, true);
    return result;
}

file_result SaveLogoFile(logo_file_context& ctx, save_naming naming) {
    buttons_held buttons(ctx.window);
    const std::optional<std::filesystem::path> chosen = ctx.dialog.choose_save_file(
        ctx.logo_table.get_file_filter(), save_dialog_title(ctx.logo_table.get_dialog_title()),
        {.folder = current_folder(), .first_filter = true});
    if (!chosen) {
        return file_result::cancelled;
    }
    const std::filesystem::path path =
        naming == save_naming::default_extension
            ? with_default_extension(*chosen, ctx.logo_table.get_default_ext())
            : *chosen;
    const std::string bytes = logo_picture_bmp(ctx.window, ctx.codec);
    // Written beside the target and renamed over it, so a failed save leaves an old file as
    // it was.
    const file_status stored =
        bytes.empty() ? file_status(false) : write_file_replacing(path, bytes);
    if (!stored) {
        buttons.restore();
        ctx.ui.show_message(cp(logo_text::cannot_open_file) + file_name_text(*chosen) +
                            reason_text(stored.reason));
        return file_result::failed;
    }
    return file_result::done;
}

std::string logo_picture_bmp(const logo_view& window, const picture_codec& codec) {
    return codec.encode_bmp(picture_dots(window, window.picture_width(), window.picture_height()));
}

} // namespace kaltrix
