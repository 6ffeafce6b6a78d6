#pragma once
// Helpers for the window tests: a current folder of its own per test, files as bytes, and a
// user who answers every message box.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <string>

namespace kaltrix::test {

// Makes a fresh folder the current directory; the previous one comes back at the end.
class scratch_folder {
public:
    scratch_folder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~scratch_folder() { QDir::setCurrent(previous_); }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    QString path() const { return QDir(dir_.path()).canonicalPath(); }
    QString file(const QString& name) const { return path() + QLatin1Char('/') + name; }

private:
    QString previous_;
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

// Answers each message box with OK as soon as it is up, keeping its text.
class message_answerer : public QObject {
public:
    message_answerer() {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    QStringList texts;
    QStringList captions;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        texts << box->text();
        captions << box->windowTitle();
        box->done(QMessageBox::Ok);
    }
    QTimer timer_;
};

} // namespace kaltrix::test
