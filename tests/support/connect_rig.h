#pragma once
// Connecting the test rigs to a register: through the real connect sequence to the simulator,
// or straight to a scripted server that speaks no handshake.
namespace kaltrix {
class channel;
class link_display;
} // namespace kaltrix

namespace kaltrix::test {

class recording_platform;
class sim_fixture;

// "Подключить" against the simulator, without the lamp pauses. Throws std::runtime_error when
// the register did not answer "Ready"; the "Успешно!" it showed is cleared from ui.
void connect_to(const sim_fixture& sim, channel& socket, link_display& display,
                recording_platform& ui);

// The socket opened to a server on loopback with no handshake; with a display, its lamps lime
// as after a connect.
void open_to(int port, channel& socket, link_display* display = nullptr);

} // namespace kaltrix::test
