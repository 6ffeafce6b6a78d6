#include "base/files.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_startup.h"
#include <exception>

int main(int argc, char** argv) {
    // A save beyond the file-size limit is then a failed save, reported, not a dead process.
    kaltrix::ignore_file_size_signal();
    kaltrix::qt_application app(argc, argv);
    try {
        kaltrix::application_windows windows;
        QObject::connect(&windows.main_window(), &kaltrix::TForm1::terminate_requested, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        windows.show_main_window();
        kaltrix::qt_application::exec();
    } catch (...) {
        kaltrix::show_exception(std::current_exception());
    }
    return 0;
}
