#pragma once
// What the transfer tests share: a scripted relay server and a rig of the real core pieces
// (the socket channel, the headless windows, the recording platform) around one transfer
// context.
//
// The scripted relay server on a loopback port for the transfer tests that need byte-exact
// requests or answers the simulator does not produce: it keeps every request frame it
// receives, and answers each with what the test's script says (in chosen pieces, or not at
// all, or by closing). Accepts one connection at a time; stops by itself when destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/client_state.h"
#include "connect_rig.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "link/connection.h"
#include "link/frame.h"
#include "link/headless_link_display.h"
#include "link/tcp_channel.h"
#include "recording_platform.h"
#include "sim_fixture.h"
#include "tables/catalogue.h"
#include "transfer/reading.h"
#include "transfer/transfer_control.h"
#include "transfer/writing.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kaltrix::test {

struct scripted_answer {
    std::vector<std::string> pieces; // sent one after the other, with a pause between
    bool close_after = false;        // close the connection once the pieces are out
    int pause_ms = 30;               // between pieces, long enough for separate reads
};

class script_server {
public:
    using script = std::function<scripted_answer(const std::string& request, int index)>;

    explicit script_server(script respond) : respond_(std::move(respond)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) {
            throw std::runtime_error("socket");
        }
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            ::close(listener_);
            throw std::runtime_error("bind");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        worker_ = std::thread([this] { serve(); });
    }

    script_server(const script_server&) = delete;
    script_server& operator=(const script_server&) = delete;

    ~script_server() {
        stopping_ = true;
        worker_.join();
        ::close(listener_);
    }

    int port() const { return port_; }

    // Every request frame received so far, in order.
    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits (bounded) until n requests have come.
    bool wait_for_requests(std::size_t n, int ms = 2000) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (requests().size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    bool readable(int fd, int ms) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void serve() {
        while (!stopping_) {
            if (!readable(listener_, 20)) {
                continue;
            }
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            talk(fd);
            ::close(fd);
        }
    }

    // Cuts request frames out of the stream by their length field and answers each.
    void talk(int fd) {
        std::string pending;
        char chunk[4096];
        while (!stopping_) {
            if (!readable(fd, 20)) {
                continue;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return;
            }
            pending.append(chunk, static_cast<std::size_t>(n));
            while (pending.size() >= 3) {
                const auto b1 = static_cast<unsigned char>(pending[1]) & 0x7Fu;
                const auto b2 = static_cast<unsigned char>(pending[2]) & 0x7Fu;
                std::size_t length = (b2 << 7) | b1;
                if (length < 3) {
                    length = pending.size();
                }
                if (pending.size() < length) {
                    break;
                }
                const std::string request = pending.substr(0, length);
                pending.erase(0, length);
                int index = 0;
                {
                    const std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                    index = static_cast<int>(requests_.size()) - 1;
                }
                const scripted_answer answer = respond_(request, index);
                for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
                    if (i > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(answer.pause_ms));
                    }
                    const std::string& piece = answer.pieces[i];
                    if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) {
                        return;
                    }
                }
                if (answer.close_after) {
                    return;
                }
            }
        }
    }

    script respond_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A read answer holding these record texts, each with its end mark.
inline std::string read_answer(const std::vector<std::string>& records) {
    std::string payload;
    for (const auto& r : records) {
        payload += r;
        payload += record_mark;
    }
    return build_frame(payload);
}

// The payload of a frame: the bytes between the marker and the end byte.
inline std::string payload_of(const std::string& frame) {
    return frame.size() >= 5 ? frame.substr(4, frame.size() - 5) : std::string();
}

// A read request "R<table>;<first>;<count>;" (count empty when it was left out).
struct read_request {
    int table = 0;
    int first = 0;
    std::string count;
};
inline read_request parse_read(const std::string& frame) {
    const std::string p = payload_of(frame);
    read_request r;
    const auto a = p.find(';');
    const auto b = p.find(';', a + 1);
    const auto c = p.find(';', b + 1);
    if (p.empty() || p[0] != 'R' || a == std::string::npos || b == std::string::npos ||
        c == std::string::npos) {
        throw std::runtime_error("not a read request: " + p);
    }
    r.table = std::stoi(p.substr(1, a - 1));
    r.first = std::stoi(p.substr(a + 1, b - a - 1));
    r.count = p.substr(b + 1, c - b - 1);
    return r;
}

// A register's answer to a read request: records first ... first + count, each
// "<table>;<record>;" + fields(record), up to the table's last record.
inline std::string register_answer(const std::string& request, int last_record,
                                   const std::function<std::string(int)>& fields) {
    const read_request r = parse_read(request);
    const int count = r.count.empty() ? 0 : std::stoi(r.count);
    std::vector<std::string> records;
    for (int k = r.first; k <= r.first + count && k <= last_record; ++k) {
        records.push_back(std::to_string(r.table) + ";" + std::to_string(k) + ";" + fields(k));
    }
    return read_answer(records);
}

// The real pieces a transfer runs on, connected to a loopback server on demand; the link is
// shown as up, as it is whenever a table can be opened.
struct transfer_rig {
    recording_platform ui;
    headless_grid_view window;
    headless_link_display display;
    transfer_state state;
    tcp_channel socket;
    catalogue tables;
    transfer_context ctx{state, socket, ui, window, display};

    transfer_rig() {
        display.set_socket_lamp(lamp_colour::lime, false);
        display.set_register_lamp(lamp_colour::lime, false);
        // Waits end as soon as data comes; tests that let them run out shorten them further.
        ctx.waits.read_wait_ms = 1000;
        ctx.waits.write_wait_ms = 1000;
    }
    void connect(int port) { socket.open("127.0.0.1", port); }
    t& table(int number) { return *tables.find_number(number); }
    void interval(int start, int end, int first) {
        window.set_interval_texts(std::to_string(start), std::to_string(end),
                                  std::to_string(first));
    }
};

// The main window's state as the program holds it (catalogue, current table, socket,
// transfer state) with headless windows, for the table commands; connects through the real
// connect sequence to the simulator.
struct client_rig {
    recording_platform ui;
    headless_grid_view window;
    headless_link_display display{"127.0.0.1", sim_fixture::default_device};
    client_state state{std::make_unique<tcp_channel>()};
    transfer_context ctx{state.transfer, *state.socket, ui, window, display};

    void connect(const sim_fixture& sim) { connect_to(sim, *state.socket, display, ui); }
    void connect(int port) { open_to(port, *state.socket); }

    // What a click on the table's list item prepares: the grid laid out and filled from the
    // table, the interval fields set, the table current.
    t& open(int table_number) {
        t& table = *state.tables.find_number(table_number);
        window.set_button_enabled(write_button, ShowTable(state.current_table, window, table));
        ctx.current_table = state.current_table;
        return table;
    }
    void interval(int start, int end, int first) {
        window.set_interval_texts(std::to_string(start), std::to_string(end),
                                  std::to_string(first));
    }
    // "Прочитать из ЭККА" on the current table, as the grid window runs it.
    void read() {
        run_transfer_sequence(window, ui, state.transfer.buffer.stop_requested, state.current_table,
                              [&](t& table) { read_into_grid(ctx, table, state.current_table); });
    }
    // The same read as the command line runs it: straight into the table, the grid left
    // alone, and after it what ShowTable does but for the grid.
    void read_direct() {
        run_transfer_sequence(
            window, ui, state.transfer.buffer.stop_requested, state.current_table, [&](t& table) {
                read_into_table(ctx, table, [&](t& shown) {
                    state.current_table = &shown;
                    SetIntervalFields(window, shown, window.reset_record_counter());
                    return shown.get_has_data();
                });
            });
    }
    // "Записать в ЭККА" on the current table.
    void write() {
        run_transfer_sequence(window, ui, state.transfer.buffer.stop_requested, state.current_table,
                              [&](t& table) { write_table(ctx, table); });
    }
    std::string cell(int column, int row) const { return window.grid().cell(column, row); }
};

} // namespace kaltrix::test
