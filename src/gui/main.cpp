#include "base/files.h"
#include "base/version.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_startup.h"
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace {

// --config FILE, --help and --version; Qt's own options (-platform and the like) are taken
// out of the arguments by the application object before this.
std::string config_option(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads and writes the tables and the logo of postal cash registers "
                       "through a relay server."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("The settings file, instead of Kaltrix.ini of the starting folder or "
                       "of $XDG_CONFIG_HOME/kaltrix."),
        QStringLiteral("FILE"));
    parser.addOption(config);
    parser.process(arguments); // --help, --version and a wrong option end the program here
    return parser.value(config).toStdString();
}

} // namespace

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
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kaltrix::version_number));
    const std::string config = config_option(QCoreApplication::arguments());
    try {
        kaltrix::startup_options options;
        options.config_option = config;
        kaltrix::application_windows windows(std::move(options));
        QObject::connect(&windows.main_window(), &kaltrix::TForm1::terminate_requested, &app,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        windows.show_main_window();
        kaltrix::qt_application::exec();
    } catch (...) {
        kaltrix::show_exception(std::current_exception());
    }
    return 0;
}
