#include "link/link_display.h"
#include "text/cp1251.h"

namespace kaltrix {

bool IsLinkUp(const link_display& display) {
    return display.socket_lamp() == lamp_colour::lime &&
           display.register_lamp() == lamp_colour::lime;
}

void ShowLinkDown(link_display& display) {
    display.set_register_lamp(lamp_colour::red, false);
    display.set_socket_lamp(lamp_colour::red, false);
    display.set_status(cp("Не подключена"), status_colour::red);
    display.set_connect_caption(cp("Подключить"));
}

} // namespace kaltrix
