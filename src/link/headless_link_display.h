/*
 * Keeps the whole state of the connection group in plain members, so code written against
 * link_display runs without a window. Setters overwrite a member and getters return it, with no
 * events, painting or checks in between. The non-virtual part stands in for the user: it reads
 * back what a window would show and changes the edits.
 */
#pragma once
// The main window's connection group without widgets, for the command-line client and the
// tests.
#include "link/link_display.h"

#include <string>
#include <utility>

namespace kaltrix {

class headless_link_display : public link_display {
public:
    // The start-up state: both lamps red, "Не подключена", "Подключить".
    headless_link_display() : headless_link_display({}, {}) {}
    headless_link_display(std::string address, std::string identifier,
                          std::string register_type = "KESTA-9");

    lamp_colour socket_lamp() const override { return socket_lamp_; }
    lamp_colour register_lamp() const override { return register_lamp_; }
    // The repaint flag is ignored: nothing is painted, and socket_lamp() returns the new colour as
    // soon as this returns.
    void set_socket_lamp(lamp_colour colour, bool) override { socket_lamp_ = colour; }
    void set_register_lamp(lamp_colour colour, bool) override { register_lamp_ = colour; }

    void set_status(const std::string& text, status_colour colour) override;
    std::string connect_caption() const override { return connect_caption_; }
    void set_connect_caption(const std::string& caption) override { connect_caption_ = caption; }
    void set_connect_enabled(bool enabled) override { connect_enabled_ = enabled; }
    void set_register_choice_enabled(bool enabled) override { register_choice_enabled_ = enabled; }

    std::string address_text() const override { return address_; }
    std::string identifier_text() const override { return identifier_; }
    std::string register_type_text() const override { return register_type_; }

    int cancel_tag() const override { return cancel_tag_; }
    void set_cancel_tag(int tag) override { cancel_tag_ = tag; }

    // What the window would show, and the edits a user would type into.
    const std::string& status_text() const { return status_text_; }
    status_colour status_text_colour() const { return status_colour_; }
    bool connect_enabled() const { return connect_enabled_; }
    bool register_choice_enabled() const { return register_choice_enabled_; }
    // Only the stored text changes; code that has already called address_text() keeps its old
    // copy.
    void set_address(std::string address) { address_ = std::move(address); }
    void set_identifier(std::string identifier) { identifier_ = std::move(identifier); }
    void set_register_type(std::string type) { register_type_ = std::move(type); }

private:
    lamp_colour socket_lamp_ = lamp_colour::red;
    lamp_colour register_lamp_ = lamp_colour::red;
    // Empty until the constructor body fills it; the colour below already starts red to match that
    // text.
    std::string status_text_;
    status_colour status_colour_ = status_colour::red;
    std::string connect_caption_;
    // Starts true and changes only through set_connect_enabled(); no lamp or caption change
    // affects it.
    bool connect_enabled_ = true;
    bool register_choice_enabled_ = true;
    std::string address_;
    std::string identifier_;
    std::string register_type_ = "KESTA-9";
    int cancel_tag_ = 0;
};

} // namespace kaltrix
