#include "gui/qt_file_dialog.h"

#include "base/utf8_path.h"
#include "editor/table_file.h"
#include "gui/qt_text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kaltrix {

namespace {

std::filesystem::path path_of(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return path_of_utf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace

qt_file_dialog::qt_file_dialog(QWidget* parent) : parent_(parent) {}

qt_file_dialog::~qt_file_dialog() {
    // Dialogs without a parent window are ours to delete; the others go with their parent.
    for (QFileDialog* dialog : {open_.data(), save_.data()}) {
        if (dialog != nullptr && dialog->parent() == nullptr) {
            delete dialog;
        }
    }
}

QFileDialog& qt_file_dialog::open_dialog() {
    if (open_.isNull()) {
        open_ = new QFileDialog(parent_);
        open_->setAcceptMode(QFileDialog::AcceptOpen);
        open_->setFileMode(QFileDialog::ExistingFile);
    }
    return *open_;
}

QFileDialog& qt_file_dialog::save_dialog() {
    if (save_.isNull()) {
        save_ = new QFileDialog(parent_);
        save_->setAcceptMode(QFileDialog::AcceptSave);
        save_->setFileMode(QFileDialog::AnyFile);
        save_->setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    return *save_;
}

void qt_file_dialog::prepare(QFileDialog& dialog, const std::string& filter,
                             const std::string& title, const dialog_setup& setup) {
    const QStringList before = dialog.nameFilters();
    const qsizetype index = before.indexOf(dialog.selectedNameFilter());
    const QString filters = qt_text(qt_filter_from_dialog_filter(filter));
    if (filters.isEmpty()) {
        // No filter at all: every file listed and nothing in the type list. An empty list
        // alone would keep the previous table's patterns in force.
        dialog.setNameFilter(QStringLiteral("*"));
        dialog.setNameFilters({});
    } else {
        dialog.setNameFilter(filters);
        // The filter index stays where an earlier use left it, as long as it still fits.
        const QStringList after = dialog.nameFilters();
        if (setup.first_filter && !after.isEmpty()) {
            dialog.selectNameFilter(after.first());
        } else if (index > 0 && index < after.size()) {
            dialog.selectNameFilter(after[index]);
        }
    }
    if (!setup.folder.empty()) {
        dialog.setDirectory(QString::fromStdString(utf8_of(setup.folder)));
    }
    if (title.empty()) {
        dialog.setWindowTitle(dialog.acceptMode() == QFileDialog::AcceptSave
                                  ? QFileDialog::tr("Save As")
                                  : QFileDialog::tr("Open"));
    } else {
        dialog.setWindowTitle(qt_text(title));
    }
}

std::optional<std::filesystem::path> qt_file_dialog::run(QFileDialog& dialog,
                                                         const std::string& filter,
                                                         const std::string& title,
                                                         const dialog_setup& setup) {
    prepare(dialog, filter, title, setup);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().first();
    // The platform's dialogs move the process into the chosen file's folder, and the
    // settings file follows it there.
    QDir::setCurrent(QFileInfo(chosen).absolutePath());
    return path_of(chosen);
}

std::optional<std::filesystem::path> qt_file_dialog::choose_open_file(const std::string& filter,
                                                                      const std::string& title,
                                                                      const dialog_setup& setup) {
    return run(open_dialog(), filter, title, setup);
}

std::optional<std::filesystem::path> qt_file_dialog::choose_save_file(const std::string& filter,
                                                                      const std::string& title,
                                                                      const dialog_setup& setup) {
    return run(save_dialog(), filter, title, setup);
}

} // namespace kaltrix
