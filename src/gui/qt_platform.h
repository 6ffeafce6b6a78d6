#pragma once
// The platform port on Qt, and the font every form shares.
#include "base/platform.h"
#include "gui/qt_text.h"
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QMessageBox;

namespace kaltrix {

// The caption of the simple message box and of the exception display.
inline constexpr const char* application_title = "Kaltrix";

// The font of every form and its controls, standing in for "MS Sans Serif" 8 pt.
QFont form_font();

// Makes the box, captioned already, wide enough for its whole caption beside the frame's
// buttons.
void keep_caption_room(QMessageBox& box);

// A modal question in a message box captioned "Kaltrix", with the buttons given (UTF-8) and
// the last of them the default; the index of the button pressed, or -1 when the box was
// closed otherwise. text is code page 1251.
int ask_choice(QWidget* parent, const std::string& text, const std::vector<const char*>& buttons);
// "Да" / "Нет", "Нет" the default; true for "Да".
bool ask_yes_no(QWidget* parent, const std::string& text);

class qt_platform final : public platform {
public:
    // Message boxes belong to the active modal window, else to the active window, else to
    // owner.
    explicit qt_platform(QWidget* owner = nullptr) : owner_(owner) {}

    void show_message(const std::string& text) override;
    void message_box(const std::string& text, const std::string& caption) override;
    // Handles pending events, at most once per pump_interval_ms: the transfers call it once per
    // record, and a repaint per record would cost more than the record itself.
    void process_messages() override;
    // Sleeps in an event loop that repaints but takes no user input.
    void pause(int ms) override;

private:
    QWidget* message_parent() const;
    QPointer<QWidget> owner_;
    QElapsedTimer last_pump_;
    static constexpr qint64 pump_interval_ms = 15;
};

} // namespace kaltrix
