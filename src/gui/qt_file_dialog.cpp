#include "gui/qt_file_dialog.h"

#include "base/files.h"
#include "base/utf8_path.h"
#include "gui/qt_platform.h"
#include "gui/qt_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kaltrix {

namespace {

std::filesystem::path path_of(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return path_of_utf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Asks before a file is replaced as the program's other questions do, captioned "Kaltrix"
// and with "Нет" the default, instead of Qt's own box captioned with the dialog's title.
class save_file_dialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo file(chosen.first());
            if (file.exists() && !file.isDir() &&
                !ask_yes_no(this, cp_text(utf8_text("Файл ") + file.fileName() +
                                          utf8_text(" уже существует. Заменить его?")))) {
                return;
            }
        }
        QFileDialog::accept();
    }
};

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
        save_ = new save_file_dialog(parent_);
        save_->setAcceptMode(QFileDialog::AcceptSave);
        save_->setFileMode(QFileDialog::AnyFile);
        // Saving over a file asks first, in the dialog's own question.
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
    // Over the window that asked for it (the grid or the logo window), which so stays above
    // the main window while the dialog is open.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) {
        owner = QApplication::activeWindow();
    }
    if (owner == nullptr || owner == &dialog) {
        owner = parent_.data();
    }
    if (dialog.parentWidget() != owner) {
        dialog.setParent(owner, dialog.windowFlags());
    }
    prepare(dialog, filter, title, setup);
    // Each kind of file has its own folder and name: the logo's "Сохранить" does not offer
    // the goods table's file.
    place& last = places_[filter];
    if (setup.folder.empty() && !last.folder.isEmpty()) {
        dialog.setDirectory(last.folder);
    }
    dialog.selectFile(last.name);
    const int answer = dialog.exec();
    // The name field's completion list would otherwise stay up and take the next click.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr) {
            completer->popup()->hide();
        }
    }
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().first();
    last = {QFileInfo(chosen).absolutePath(), QFileInfo(chosen).fileName()};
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

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view tail) {
    if (tail.size() > text.size()) {
        return false;
    }
    const std::string_view end = text.substr(text.size() - tail.size());
    return std::equal(end.begin(), end.end(), tail.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

} // namespace

std::string qt_filter_from_dialog_filter(const std::string& filter) {
    std::vector<std::string_view> parts;
    const std::string_view all(filter);
    std::size_t from = 0;
    while (from <= all.size()) {
        const std::size_t bar = all.find('|', from);
        const std::size_t to = bar == std::string_view::npos ? all.size() : bar;
        parts.push_back(all.substr(from, to - from));
        if (bar == std::string_view::npos) {
            break;
        }
        from = bar + 1;
    }

    std::string out;
    for (std::size_t k = 0; k + 1 < parts.size(); k += 2) {
        const std::string_view description = parts[k];
        const std::string_view pattern = parts[k + 1];
        if (pattern.empty()) {
            continue;
        }
        std::string qt_pattern(pattern); // Qt separates patterns by blanks, ";;" ends a filter
        std::replace(qt_pattern.begin(), qt_pattern.end(), ';', ' ');

        if (!out.empty()) {
            out += ";;";
        }
        const std::string in_parentheses = "(" + qt_pattern + ")";
        if (description.empty()) {
            out += qt_pattern;
            out += " ";
            out += in_parentheses;
        } else if (ends_with_ignoring_ascii_case(description, in_parentheses)) {
            out += description;
        } else {
            out += std::string(description) + " (" + qt_pattern + ")";
        }
    }
    return out;
}

} // namespace kaltrix
