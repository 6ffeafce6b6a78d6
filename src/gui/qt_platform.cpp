#include "gui/qt_platform.h"
#include "gui/qt_text.h"
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>

namespace kaltrix {

QFont form_font() {
    // A narrow face at the pixel height of the original, so that the longest list items
    // and button captions keep within the controls' fixed sizes.
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {
// Beside a caption, the frame's icon and its close box.
constexpr int caption_room = 160;
} // namespace

void keep_caption_room(QMessageBox& box) {
    // A short text makes a box too narrow for its caption beside the frame's buttons, which
    // then cut it ("Ka…ix"): a row of the box's own grid keeps it wide enough. The frame's
    // caption font is the window manager's, commonly the application's in bold.
    QFont caption_font = QApplication::font();
    caption_font.setBold(true);
    const QString title = box.windowTitle();
    const int text = std::max(QFontMetrics(caption_font).horizontalAdvance(title),
                              QFontMetrics(box.font()).horizontalAdvance(title));
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(
            new QSpacerItem(text + caption_room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QWidget* qt_platform::message_parent() const {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) {
        return active;
    }
    return owner_.data();
}

int ask_choice(QWidget* parent, const std::string& text, const std::vector<const char*>& buttons) {
    QMessageBox box(QMessageBox::Question, qt_text(application_title), qt_text(text),
                    QMessageBox::NoButton, parent);
    box.setFont(form_font());
    keep_caption_room(box);
    std::vector<QPushButton*> added;
    added.reserve(buttons.size());
    for (const char* caption : buttons) {
        added.push_back(box.addButton(utf8_text(caption), QMessageBox::ActionRole));
    }
    if (!added.empty()) {
        box.setDefaultButton(added.back());
        box.setEscapeButton(added.back());
    }
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ask_yes_no(QWidget* parent, const std::string& text) {
    return ask_choice(parent, text, {"Да", "Нет"}) == 0;
}

void qt_platform::show_message(const std::string& text) {
    message_box(text, application_title);
}

void qt_platform::message_box(const std::string& text, const std::string& caption) {
    const QString title = caption.empty() ? utf8_text(application_title) : qt_text(caption);
    QMessageBox box(QMessageBox::NoIcon, title, qt_text(text), QMessageBox::Ok, message_parent());
    box.setFont(form_font());
    keep_caption_room(box);
    box.exec();
}

void qt_platform::process_messages() {
    // A click on "Стоп" waits at most one interval longer; the screen still follows at about
    // sixty frames a second.
    if (last_pump_.isValid() && last_pump_.elapsed() < pump_interval_ms) {
        return;
    }
    QCoreApplication::processEvents();
    last_pump_.start();
}

void qt_platform::pause(int ms) {
    if (ms <= 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kaltrix
