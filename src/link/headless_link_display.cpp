/*
 * Holds the status text and connect caption as plain strings, the two start-up texts passed
 * through cp() first, while set_status() keeps its text exactly as given, so callers must convert
 * it beforehand.
 */
#include "link/headless_link_display.h"

#include "link/link_text.h"
#include "text/cp1251.h"

#include <utility>

namespace kaltrix {

headless_link_display::headless_link_display(std::string address, std::string identifier,
                                             std::string register_type)
    : address_(std::move(address)), identifier_(std::move(identifier)),
      register_type_(std::move(register_type)) {
    status_text_ = cp(link_text::not_connected);
    connect_caption_ = cp(link_text::connect_caption);
}

void headless_link_display::set_status(const std::string& text, status_colour colour) {
    status_text_ = text;
    status_colour_ = colour;
}

} // namespace kaltrix
