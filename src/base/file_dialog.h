#pragma once
// OpenDialog1 and SaveDialog1 as the file operations use them, the port through which the core
// asks the user for a file: the Qt dialogs in the windows, a given name on the command line.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace kaltrix {

// What a use sets beyond the filter and the title. By default nothing, so the dialog keeps
// the folder and the filter index an earlier use left (the grid window's way); the logo
// window starts both dialogs at the filter's first pair and its save dialog in the program's
// current folder.
struct dialog_setup {
    std::filesystem::path folder; // empty: where an earlier use left the dialog
    bool first_filter = false;    // the filter's first pair chosen, not the one kept
};

// filter is the table's dialog filter as the catalogue holds it ("Description|*.EXT|...",
// code page 1251, "" for none; the Qt dialogs take it through qt_filter_from_dialog_filter),
// title its dialog title ("": the platform's default). The result is the name the user chose,
// or nullopt when the dialog was cancelled. Every setting of a dialog that neither these nor
// the setup name stays as an earlier use left it.
class file_dialog {
public:
    virtual ~file_dialog() = default;
    virtual std::optional<std::filesystem::path> choose_open_file(const std::string& filter,
                                                                  const std::string& title,
                                                                  const dialog_setup& setup) = 0;
    virtual std::optional<std::filesystem::path> choose_save_file(const std::string& filter,
                                                                  const std::string& title,
                                                                  const dialog_setup& setup) = 0;
};

// The headless form of the dialogs: every use "chooses" the one name it was given, whatever
// the filter, title and setup (the command line's --in and --out).
class given_file_dialog final : public file_dialog {
public:
    explicit given_file_dialog(std::filesystem::path name) : name_(std::move(name)) {}
    std::optional<std::filesystem::path> choose_open_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        return name_;
    }
    std::optional<std::filesystem::path> choose_save_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        return name_;
    }

private:
    std::filesystem::path name_;
};

// How a file operation ended, for the table files and the logo files alike.
enum class file_result {
    done,      // the file was written, or read into the table
    cancelled, // the user cancelled the dialog
    refused,   // a check failed, a file to open was not text, or a field held no number (shown)
    failed,    // the file could not be written or opened (shown)
};

// How a save names the file: the chosen name with the table's extension forced on it, as the
// grid window does, or exactly the chosen name (the command line's --out).
enum class save_naming { default_extension, as_chosen };

} // namespace kaltrix
