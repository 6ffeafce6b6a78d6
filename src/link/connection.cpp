#include "link/connection.h"
#include "base/errors.h"
#include "base/platform.h"
#include "link/channel.h"
#include "link/link_display.h"
#include "link/link_text.h"
#include "text/cp1251.h"
#include <algorithm>
#include <chrono>

namespace kaltrix {
namespace {

enum class pass_end { cannot_open, refused, cancelled, ready_connected, ready_not_connected };

void set_both_lamps(link_display& display, lamp_colour colour) {
    display.set_register_lamp(colour, false);
    display.set_socket_lamp(colour, false);
}

// One wait of up to timing.wait_ms for the answer, in slices with the message pump between
// them. False when the time ran out or the cancel tag was raised meanwhile.
bool sliced_wait(channel& socket, link_display& display, platform& ui,
                 const connection_timing& timing) {
    using clock = std::chrono::steady_clock;
    const auto now = [&timing] { return timing.now ? timing.now() : clock::now(); };
    const auto deadline = now() + std::chrono::milliseconds(timing.wait_ms);
    const int slice = std::max(1, timing.slice_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        if (left.count() <= 0) {
            return false;
        }
        const int ms = static_cast<int>(std::min<long long>(left.count(), slice));
        if (socket.wait_for_data(ms)) {
            return true;
        }
        ui.process_messages();
        if (display.cancel_tag() != 0) {
            return false;
        }
    }
}

// More bytes could still make the answer "Ready": its text so far is a proper beginning of it.
bool may_become_ready(std::string_view answer) {
    constexpr std::string_view ready = "Ready";
    return answer.size() < ready.size() && answer.find('\0') == std::string_view::npos &&
           ready.substr(0, answer.size()) == answer;
}

// Sends the identifier and waits for the answer; throws what the socket throws. The answer is
// gathered as long as bytes keep coming and it can still become "Ready", so that a "Ready" in
// pieces is one; only a wait that brings nothing counts towards an attempt.
std::string exchange_identifier(channel& socket, link_display& display, platform& ui,
                                const connection_timing& timing) {
    socket.write(identifier_message(display.identifier_text()));
    std::string answer;
    for (int attempt = 0; attempt < timing.attempts; ++attempt) {
        bool closed = false;
        int waits = 0;
        while (waits < timing.waits_per_attempt) {
            ui.process_messages();
            if (display.cancel_tag() != 0) {
                break;
            }
            if (!sliced_wait(socket, display, ui, timing)) {
                ++waits;
                continue;
            }
            const std::string bytes = socket.read(handshake_answer_limit - answer.size());
            if (bytes.empty()) {
                closed = true; // the server closed
                break;
            }
            answer += bytes;
            if (!may_become_ready(answer)) {
                return answer;
            }
        }
        ui.process_messages();
        if (display.cancel_tag() != 0 || !answer.empty()) {
            break; // a part of an answer that stopped coming is judged as it is
        }
        if (!closed) {
            display.set_register_lamp(lamp_colour::red, true);
        }
    }
    return answer;
}

// "Подключить" usable again on every way out of the connect sequence, an exception that is
// not the channel's included; each normal end enables it itself, in its place.
class connect_button_back {
public:
    explicit connect_button_back(link_display& display) : display_(display) {}
    connect_button_back(const connect_button_back&) = delete;
    connect_button_back& operator=(const connect_button_back&) = delete;
    ~connect_button_back() { display_.set_connect_enabled(true); }

private:
    link_display& display_;
};

// "Отмена" (Ctrl-C) during a pass: the user asked for it, so it is said as such rather than
// as a register the server did not find.
pass_end end_cancelled(channel& socket, link_display& display, platform& ui) {
    set_both_lamps(display, lamp_colour::red);
    socket.close();
    display.set_status(cp(link_text::no_connection), status_colour::red);
    ui.show_message(cp(link_text::connect_cancelled));
    display.set_connect_enabled(true);
    return pass_end::cancelled;
}

pass_end run_pass(channel& socket, link_display& display, platform& ui, int port,
                  const connection_timing& timing) {
    display.set_cancel_tag(0);
    std::string answer;
    if (socket.is_open()) {
        socket.close();
    }
    // An address that does not answer is waited for in slices, as the answer is below, so
    // that the window repaints and "Отмена" ends the wait at once.
    bool opened = false;
    try {
        opened = socket.open_waiting(display.address_text(), port, timing.slice_ms, [&] {
            ui.process_messages();
            return display.cancel_tag() == 0;
        });
    } catch (const link_error&) {
        ui.show_message(cp(link_text::cannot_connect));
        display.set_connect_enabled(true);
        return pass_end::cannot_open;
    }
    if (!opened) {
        return end_cancelled(socket, display, ui);
    }
    if (socket.is_open()) {
        display.set_status(cp(link_text::waiting_for_register), status_colour::purple);
        display.set_socket_lamp(lamp_colour::lime, true);
        display.set_register_lamp(lamp_colour::yellow, true);
        try {
            answer = exchange_identifier(socket, display, ui, timing);
        } catch (const link_error&) {
            // A socket failure counts as no answer.
        }
    }
    if (!is_ready_answer(answer)) {
        if (display.cancel_tag() != 0) {
            return end_cancelled(socket, display, ui);
        }
        set_both_lamps(display, lamp_colour::red);
        socket.close();
        display.set_status(cp(link_text::refused_status), status_colour::red);
        ui.show_message(cp(link_text::register_not_found));
        display.set_connect_enabled(true);
        return pass_end::refused;
    }
    ui.pause(timing.settle_ms);
    set_both_lamps(display, lamp_colour::yellow);
    ui.pause(timing.settle_ms);
    return socket.is_connected() ? pass_end::ready_connected : pass_end::ready_not_connected;
}

} // namespace

std::string identifier_message(std::string_view identifier) {
    std::string message(identifier.substr(0, identifier_message_size));
    message.resize(identifier_message_size, '\0');
    return message;
}

std::string identifier_refusal(std::string_view identifier) {
    if (identifier.size() <= identifier_message_size) {
        return {};
    }
    return cp(link_text::identifier_too_long_before) + std::to_string(identifier.size()) +
           cp(link_text::identifier_too_long_after);
}

bool is_ready_answer(std::string_view answer) {
    return answer.substr(0, answer.find('\0')) == "Ready";
}

connect_result connect_sequence(channel& socket, link_display& display, platform& ui, int port,
                                const connection_timing& timing) {
    if (const std::string refusal = identifier_refusal(display.identifier_text());
        !refusal.empty()) {
        ui.show_message(refusal);
        return connect_result::bad_identifier;
    }
    display.set_connect_enabled(false);
    const connect_button_back back(display);
    for (int pass = 0;; ++pass) {
        const pass_end end = run_pass(socket, display, ui, port, timing);
        if (end == pass_end::cannot_open) {
            return connect_result::cannot_open;
        }
        if (end == pass_end::refused) {
            return connect_result::refused;
        }
        if (end == pass_end::cancelled) {
            return connect_result::cancelled;
        }
        if (end == pass_end::ready_connected) {
            break;
        }
        set_both_lamps(display, lamp_colour::red);
        if (pass + 1 >= timing.passes) {
            // "Ready" every time, but the connection never stayed: showing it as connected
            // would only fail at the first table, so the link is shown down instead.
            socket.close();
            ShowLinkDown(display);
            ui.show_message(cp(link_text::connection_lost));
            display.set_connect_enabled(true);
            return connect_result::lost;
        }
    }
    ui.pause(timing.settle_ms);
    set_both_lamps(display, lamp_colour::yellow);
    ui.pause(timing.settle_ms);
    set_both_lamps(display, lamp_colour::lime);
    ui.show_message(cp(link_text::connected));
    display.set_status(display.register_type_text() + cp(link_text::register_connected),
                       status_colour::green);
    display.set_register_choice_enabled(false);
    display.set_connect_caption(cp(link_text::disconnect_caption));
    display.set_connect_enabled(true);
    return connect_result::connected;
}

void disconnect_sequence(channel& socket, link_display& display) {
    if (!socket.is_open()) {
        return;
    }
    socket.close();
    ShowLinkDown(display);
    display.set_connect_enabled(true);
    // Another register, perhaps of another type, may be connected next.
    display.set_register_choice_enabled(true);
}

void connect_button_click(channel& socket, link_display& display, platform& ui, int port,
                          const connection_timing& timing) {
    if (display.connect_caption() == cp(link_text::connect_caption)) {
        connect_sequence(socket, display, ui, port, timing);
    } else {
        disconnect_sequence(socket, display);
    }
}

void cancel_connect(link_display& display) {
    display.set_cancel_tag(1);
}

bool notice_idle_drop(channel& socket, link_display& display) {
    if (!IsLinkUp(display)) {
        return false;
    }
    bool lost = !socket.is_open();
    if (!lost) {
        try {
            socket.wait_for_data(0); // takes in a closing, or keeps what came for later
            lost = !socket.is_connected();
        } catch (const link_error&) {
            lost = true;
        }
    }
    if (!lost) {
        return false;
    }
    socket.close();
    ShowLinkDown(display);
    display.set_connect_enabled(true);
    return true;
}

} // namespace kaltrix
