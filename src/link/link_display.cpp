/*
 * Derives and resets the link state purely through the display: one lamp that is yellow or red
 * already makes IsLinkUp() false, and ShowLinkDown() leaves the enabled flags and cancel tag
 * alone.
 */
#include "link/link_display.h"
#include "link/link_text.h"
#include "text/cp1251.h"

namespace kaltrix {

bool IsLinkUp(const link_display& display) {
    return display.socket_lamp() == lamp_colour::lime &&
           display.register_lamp() == lamp_colour::lime;
}

void ShowLinkDown(link_display& display) {
    display.set_register_lamp(lamp_colour::red, false);
    display.set_socket_lamp(lamp_colour::red, false);
    display.set_status(cp(link_text::not_connected), status_colour::red);
    display.set_connect_caption(cp(link_text::connect_caption));
}

} // namespace kaltrix
