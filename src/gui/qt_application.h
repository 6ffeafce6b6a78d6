#pragma once
// The application object with the standard exception display: an exception that escapes an
// event handler is shown in a message box and the program goes on.
#include <QApplication>
#include <QLocale>
#include <QString>
#include <exception>
#include <string>

namespace kaltrix {

class qt_application final : public QApplication {
    Q_OBJECT
public:
    qt_application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's icon: the installed one (share/icons/hicolor/scalable/apps/kaltrix.svg of
// the prefix whose bin/ holds the program), else the build tree's copy beside the program;
// empty when there is neither. Never from the current folder.
QString program_icon_file(const QString& program_folder);

// Qt's own texts (file dialogs, context menus, standard buttons) in the system's language,
// Russian by default. Returns the language installed (English: none found).
QLocale install_qt_translations(QCoreApplication& app);

// The text the exception display shows for a message (code page 1251): the message with a
// full stop added when it ends in a letter, digit or other character above ".".
std::string exception_display_text(const std::string& message);

// Shows an exception the way the platform does: its what() (code page 1251 for the
// project's errors, UTF-8 for any other standard exception); one that is no std::exception
// shows as an exception with an empty message.
void show_exception(const std::exception_ptr& failure);

} // namespace kaltrix
