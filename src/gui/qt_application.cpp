#include "gui/qt_application.h"
#include "base/errors.h"
#include "gui/qt_platform.h"
#include <QMessageBox>

namespace kaltrix {

qt_application::qt_application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(application_title));
    setFont(form_font());
}

bool qt_application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        show_exception(std::current_exception());
        return false;
    }
}

std::string exception_display_text(const std::string& message) {
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
        text += '.';
    }
    return text;
}

void show_exception(const std::exception_ptr& failure) {
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const error& e) {
        message = qt_text(exception_display_text(e.what())); // ours carry code page 1251
    } catch (const std::exception& e) {
        // The library's and the system's texts are UTF-8 (a path, strerror in the locale).
        message = QString::fromStdString(exception_display_text(e.what()));
    } catch (...) {
        // Nothing to say of it but that it happened: an empty message, as for the platform.
    }
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(application_title), message,
                    QMessageBox::Ok,
                    QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    box.exec();
}

} // namespace kaltrix
