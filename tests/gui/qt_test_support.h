#pragma once
// Helpers for the window tests: UTF-8 literals as QString, a current folder of its own per
// test, files as bytes, a user who answers every message box, and one who answers a file
// dialog.
#include <QApplication>
#include <QByteArray>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_dialog.h"

namespace kaltrix::test {

inline QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A file name Qt gives (UTF-8) as a path.
inline std::filesystem::path path_of(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// "Открыть" and "Сохранить" answered with the files given, one per use; none left: cancelled.
class queued_dialog : public file_dialog {
public:
    std::vector<std::filesystem::path> answers;
    int uses = 0;

    std::optional<std::filesystem::path> choose_open_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        return next();
    }
    std::optional<std::filesystem::path> choose_save_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        return next();
    }

private:
    std::optional<std::filesystem::path> next() {
        ++uses;
        if (answers.empty()) {
            return std::nullopt;
        }
        std::filesystem::path answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Makes a fresh folder the current directory; the previous one comes back at the end.
class scratch_folder {
public:
    // The user's configuration folder is config/ in here too, and KALTRIX_CONFIG unset, so
    // that a window that finds no Kaltrix.ini here makes none in the home folder.
    scratch_folder()
        : previous_(QDir::currentPath()), previous_config_(qgetenv("XDG_CONFIG_HOME")),
          previous_variable_(qgetenv("KALTRIX_CONFIG")),
          had_config_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
          had_variable_(qEnvironmentVariableIsSet("KALTRIX_CONFIG")) {
        QDir::setCurrent(dir_.path());
        qputenv("XDG_CONFIG_HOME", (path() + QStringLiteral("/config")).toUtf8());
        qunsetenv("KALTRIX_CONFIG");
    }
    ~scratch_folder() {
        QDir::setCurrent(previous_);
        restore("XDG_CONFIG_HOME", had_config_, previous_config_);
        restore("KALTRIX_CONFIG", had_variable_, previous_variable_);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    QString path() const { return QDir(dir_.path()).canonicalPath(); }
    QString file(const QString& name) const { return path() + QLatin1Char('/') + name; }
    // The Kaltrix.ini a window started here makes when this folder holds none.
    QString user_settings() const { return file(QStringLiteral("config/kaltrix/Kaltrix.ini")); }

private:
    static void restore(const char* name, bool had, const QByteArray& value) {
        if (had) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    QString previous_;
    QByteArray previous_config_;
    QByteArray previous_variable_;
    bool had_config_;
    bool had_variable_;
    QTemporaryDir dir_;
};

inline std::string read_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll().toStdString();
}

inline void write_bytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

// Answers each message box with OK as soon as it is up, keeping its text. A question (a box
// with buttons of its own) is answered with the first of `presses` while there is one, and
// otherwise with its default button, as Enter would.
class message_answerer : public QObject {
public:
    message_answerer() {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    QStringList texts;
    QStringList captions;
    QList<int> widths;           // of each box as it came up
    QStringList presses;         // button texts, the next question's first
    QStringList default_buttons; // the default button of each question asked

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        texts << box->text();
        captions << box->windowTitle();
        widths << box->width();
        const QList<QAbstractButton*> buttons = box->buttons();
        if (buttons.size() > 1) {
            QAbstractButton* chosen = box->defaultButton();
            default_buttons << (chosen != nullptr ? chosen->text() : QString());
            if (!presses.isEmpty()) {
                const QString wanted = presses.takeFirst();
                for (QAbstractButton* button : buttons) {
                    if (button->text() == wanted) {
                        chosen = button;
                    }
                }
            }
            if (chosen != nullptr) {
                chosen->click();
                return;
            }
        }
        box->done(QMessageBox::Ok);
    }
    QTimer timer_;
};

// A file name typed into the dialog's name field.
inline void type_file_name(QFileDialog& dialog, const QString& name) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field != nullptr);
    field->setText(name);
}

// The dialog's "Save" or "Open" button, as the user clicks it.
inline void press_accept(QFileDialog& dialog) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QPushButton* button =
        box == nullptr
            ? nullptr
            : box->button(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                         : QDialogButtonBox::Open);
    QVERIFY(button != nullptr);
    // The dialog enables it once its folder listing knows the file.
    QTRY_VERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Runs action on the next file dialog that comes up modally.
inline void when_file_dialog(std::function<void(QFileDialog&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        action(*dialog);
        if (dialog->isVisible()) {
            dialog->reject(); // whatever the action left open
        }
    });
    timer->start();
}

} // namespace kaltrix::test
