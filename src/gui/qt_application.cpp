#include "gui/qt_application.h"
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

void show_exception(const std::exception_ptr& error) {
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(application_title),
                    qt_text(exception_display_text(message)), QMessageBox::Ok,
                    QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    box.exec();
}

} // namespace kaltrix
