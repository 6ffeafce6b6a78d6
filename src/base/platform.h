#pragma once
// What the core needs from the windowing platform. Texts are code page 1251.
#include <string>

namespace kaltrix {

class platform {
public:
    virtual ~platform() = default;
    // The simple modal message box with an OK button.
    virtual void show_message(const std::string& text) = 0;
    // A modal message box with a caption and an OK button.
    virtual void message_box(const std::string& text, const std::string& caption) = 0;
    // Lets the user interface handle pending events (repaint, a click on "Стоп").
    virtual void process_messages() = 0;
    // Sleeps, keeping the interface painted where it can.
    virtual void pause(int ms) = 0;
};

} // namespace kaltrix
