#pragma once
// The file dialogs of the grid window on Qt: OpenDialog1 and SaveDialog1 as the table file
// operations use them.
#include "editor/file_dialog.h"

class QFileDialog;

namespace kaltrix {

// Runs two QFileDialog objects that outlive each use, so that the folder and the filter
// chosen last time are there the next time. Each use sets the table's filter (the filter
// index kept where it fits, unless the setup asks for the first) and title, and the setup's
// folder when it names one; an empty title gives the dialog's own default. The save dialog
// does not ask before replacing a file. A chosen file's folder becomes the process's current
// directory, as it does with the platform's dialogs.
class qt_file_dialog final : public file_dialog {
public:
    qt_file_dialog(QFileDialog& open, QFileDialog& save);

    std::optional<std::filesystem::path> choose_open_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override;
    std::optional<std::filesystem::path> choose_save_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override;

    // Filter, title and setup as a use sets them, without running the dialog.
    static void prepare(QFileDialog& dialog, const std::string& filter, const std::string& title,
                        const dialog_setup& setup = {});

private:
    std::optional<std::filesystem::path> run(QFileDialog& dialog, const std::string& filter,
                                             const std::string& title, const dialog_setup& setup);

    QFileDialog& open_;
    QFileDialog& save_;
};

} // namespace kaltrix
