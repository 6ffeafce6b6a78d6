/*
 * Brings a socket and its display to the connected state, either by running the real connect
 * sequence or by opening the socket and setting the lamps directly.
 */
#include "connect_rig.h"

#include "link/channel.h"
#include "link/connection.h"
#include "link/link_display.h"
#include "recording_platform.h"
#include "sim_fixture.h"

#include <stdexcept>

namespace kaltrix::test {

void connect_to(const sim_fixture& sim, channel& socket, link_display& display,
                recording_platform& ui) {
    connection_timing fast;
    fast.settle_ms = 0;
    if (connect_sequence(socket, display, ui, sim.port(), fast) != connect_result::connected) {
        throw std::runtime_error("no connection to the simulator");
    }
    // Resets the messages and the pump count only; registered actions and the summed pause time
    // stay in ui.
    ui.clear();
}

void open_to(int port, channel& socket, link_display* display) {
    socket.open("127.0.0.1", port);
    if (display != nullptr) {
        display->set_socket_lamp(lamp_colour::lime, false);
        display->set_register_lamp(lamp_colour::lime, false);
    }
}

} // namespace kaltrix::test
