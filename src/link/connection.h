#pragma once
// Connecting to the relay server and naming the register: the sequence behind "Подключить"
// with its passes and attempts, the cancel tag behind "Отмена", and the disconnect behind
// "Отключить". The handshake is plain bytes: the 9-byte identifier message out, "Ready" back.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kaltrix {

class channel;
class link_display;
class platform;

struct connection_timing {
    int wait_ms = 2000;         // one wait for the server's answer
    int slice_ms = 100;         // a wait is cut into slices with the message pump between them,
                                // so that the window repaints and "Отмена" acts at once
    int waits_per_attempt = 30; // an attempt: at most 30 waits, 60 s
    int attempts = 4;           // a pass: at most 4 attempts
    int passes = 4;             // a sequence: at most 4 passes
    int settle_ms = 20;         // the pauses around the yellow lamps
    // The clock the waits for the answer are measured by; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> now{};
};

inline constexpr std::size_t identifier_message_size = 9;
inline constexpr std::size_t handshake_answer_limit = 500;

// The first nine bytes of the identifier (code page 1251), zero-filled to nine.
std::string identifier_message(std::string_view identifier);
// The refusal of an identifier (code page 1251) that the identifier message would cut, naming
// its length, in code page 1251; empty for one that fits. A cut identifier names another
// register.
std::string identifier_refusal(std::string_view identifier);
// The answer's text, up to its first zero byte, is exactly "Ready".
bool is_ready_answer(std::string_view answer);

enum class connect_result {
    connected,   // lamps lime, "<type> подключена", "Отключить"
    cannot_open, // "Невозможно подключиться к IP-адресу"
    refused,     // "Сервер не нашел регистратор с искомым ID_DEV!"
    lost,        // "Ready" came, but the connection kept closing, pass after pass
    bad_identifier, // longer than the identifier message: refused, nothing opened
    cancelled, // "Отмена" (Ctrl-C): "Подключение отменено.", "Нет подключения"
};

// Button5Click while its caption is "Подключить". An identifier longer than the identifier
// message is refused (identifier_refusal shown) before anything is opened or sent. Every
// message is shown through ui; the
// socket stays open on success and is closed on refusal. Only the channel's link_error counts
// as a socket that cannot be opened or an exchange that failed; any other exception goes on to
// the caller, with the connect button enabled again.
connect_result connect_sequence(channel& socket, link_display& display, platform& ui, int port,
                                const connection_timing& timing = {});

// Button5Click with any other caption: closes an open socket and shows the link down, with
// ComboBox3 and ComboBox4 enabled again.
void disconnect_sequence(channel& socket, link_display& display);

// Button5Click: one of the two sequences, by the caption of the connect button.
void connect_button_click(channel& socket, link_display& display, platform& ui, int port,
                          const connection_timing& timing = {});

// btnCancelConnectClick: raises the cancel tag; a running pass notices it within one slice.
void cancel_connect(link_display& display);

// While no operation runs: true when the relay closed (or broke) the connection the display
// shows as up; the socket is then closed and the link shown down, "Подключить" enabled. Bytes
// that came meanwhile stay for the next read. Never waits.
bool notice_idle_drop(channel& socket, link_display& display);

} // namespace kaltrix
