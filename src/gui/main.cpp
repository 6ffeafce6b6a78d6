#include "base/files.h"
#include "base/version.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_startup.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kaltrix %s\n", kaltrix::version_number);
            return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
        }
    }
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
