#pragma once
// The file dialogs on Qt: OpenDialog1 and SaveDialog1 as the table file operations and the
// logo window use them.
#include "base/file_dialog.h"

#include <QPointer>
#include <QString>

#include <map>
#include <string>

class QFileDialog;
class QWidget;

namespace kaltrix {

// Two QFileDialog objects made at their first use and kept from then on, so that the folder
// and the filter chosen last time are there the next time. Each use sets the table's filter
// (the filter index kept where it fits, unless the setup asks for the first) and title, and the
// setup's folder when it names one; an empty title gives the dialog's own default. The save
// dialog asks before replacing a file ("Файл NAME уже существует. Заменить его?"). A chosen file's
// folder becomes the process's current directory, as it does with the platform's dialogs.
class qt_file_dialog final : public file_dialog {
public:
    // parent: the window the dialogs belong to (nullptr: none).
    explicit qt_file_dialog(QWidget* parent = nullptr);
    ~qt_file_dialog() override;
    qt_file_dialog(const qt_file_dialog&) = delete;
    qt_file_dialog& operator=(const qt_file_dialog&) = delete;

    std::optional<std::filesystem::path> choose_open_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override;
    std::optional<std::filesystem::path> choose_save_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override;

    // OpenDialog1 and SaveDialog1, made now if they were not yet.
    QFileDialog& open_dialog();
    QFileDialog& save_dialog();

    // Filter, title and setup as a use sets them, without running the dialog.
    static void prepare(QFileDialog& dialog, const std::string& filter, const std::string& title,
                        const dialog_setup& setup = {});

private:
    std::optional<std::filesystem::path> run(QFileDialog& dialog, const std::string& filter,
                                             const std::string& title, const dialog_setup& setup);

    struct place {
        QString folder;
        QString name;
    };
    std::map<std::string, place> places_; // by the dialog filter of the kind of file
    QPointer<QWidget> parent_;
    QPointer<QFileDialog> open_;
    QPointer<QFileDialog> save_;
};

// The shared dialogs, keeping the name the user chose last for the status line.
class naming_dialog final : public file_dialog {
public:
    naming_dialog(file_dialog& inner, std::optional<std::filesystem::path>& chosen)
        : inner_(inner), chosen_(chosen) {}
    std::optional<std::filesystem::path> choose_open_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override {
        return chosen_ = inner_.choose_open_file(filter, title, setup);
    }
    std::optional<std::filesystem::path> choose_save_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override {
        return chosen_ = inner_.choose_save_file(filter, title, setup);
    }

private:
    file_dialog& inner_;
    std::optional<std::filesystem::path>& chosen_;
};

// A dialog filter "Description|*.EXT|Desc2|*.*" in Qt's form "Description (*.EXT);;Desc2
// (*.*)". Descriptions are kept as they are; one that already ends with its pattern in
// parentheses, letter case aside ("Файлы артикулов(*.art)" for "*.ART"), gets nothing added.
// Pattern lists "*.a;*.b" become "*.a *.b". A pair without a pattern is left out. Code page
// 1251 and UTF-8 alike: only the ASCII bytes "|", ";", "(" and ")" carry meaning.
std::string qt_filter_from_dialog_filter(const std::string& filter);

} // namespace kaltrix
