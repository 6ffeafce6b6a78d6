#include "gui/qt_application.h"
#include "base/errors.h"
#include "gui/qt_platform.h"
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace kaltrix {

QLocale install_qt_translations(QCoreApplication& app) {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The system's language where Qt has a translation for it; otherwise (English, or the
    // C locale of a bare session) Russian, the language of every text of the program's own.
    QLocale language = QLocale::system();
    auto* translator = new QTranslator(&app);
    if (language.language() == QLocale::English || language.language() == QLocale::C ||
        !translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        language = QLocale(QLocale::Russian, QLocale::Russia);
        if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
            delete translator;
            return QLocale(QLocale::English);
        }
    }
    QCoreApplication::installTranslator(translator);
    return language;
}

QString program_icon_file(const QString& program_folder) {
    const QDir folder(program_folder);
    const QString candidates[] = {
        // Installed: <prefix>/bin/kaltrix beside <prefix>/share.
        folder.absoluteFilePath(QStringLiteral("../share/icons/hicolor/scalable/apps/kaltrix.svg")),
        // The build tree's copy, beside the program.
        folder.absoluteFilePath(QStringLiteral("kaltrix.svg")),
    };
    for (const QString& file : candidates) {
        if (QFileInfo(file).isFile()) {
            return QDir::cleanPath(file);
        }
    }
    return {};
}

qt_application::qt_application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(application_title));
    setFont(form_font());
    install_qt_translations(*this);
    // Every window of the program shows it.
    if (const QString icon = program_icon_file(applicationDirPath()); !icon.isEmpty()) {
        setWindowIcon(QIcon(icon));
    }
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
    keep_caption_room(box);
    box.exec();
}

} // namespace kaltrix
