#pragma once
// The main window's connection group as the core sees it: two lamps, the status label, the
// connect button, the address and identifier edits, the register type and the cancel tag.
#include <string>

namespace kaltrix {

enum class lamp_colour { red, lime, yellow };
enum class status_colour { red, purple, green };

class link_display {
public:
    virtual ~link_display() = default;

    virtual lamp_colour socket_lamp() const = 0;   // Shape2, "Сокет:"
    virtual lamp_colour register_lamp() const = 0; // Shape3, "Регистратор:"
    // repaint_now: the lamp is painted at once, not at the next event loop pass.
    virtual void set_socket_lamp(lamp_colour colour, bool repaint_now) = 0;
    virtual void set_register_lamp(lamp_colour colour, bool repaint_now) = 0;

    virtual void set_status(const std::string& text, status_colour colour) = 0; // Label3
    virtual std::string connect_caption() const = 0;                            // Button5
    virtual void set_connect_caption(const std::string& caption) = 0;
    virtual void set_connect_enabled(bool enabled) = 0;
    virtual void set_register_choice_enabled(bool enabled) = 0; // ComboBox3 and ComboBox4

    virtual std::string address_text() const = 0;       // Edit88
    virtual std::string identifier_text() const = 0;    // Edit89
    virtual std::string register_type_text() const = 0; // ComboBox4

    virtual int cancel_tag() const = 0; // btnCancelConnect's tag
    virtual void set_cancel_tag(int tag) = 0;
};

// Both lamps lime.
bool IsLinkUp(const link_display& display);
// Both lamps red, "Не подключена" in red, "Подключить" on the connect button. The socket is
// not touched.
void ShowLinkDown(link_display& display);

} // namespace kaltrix
