#pragma once
// A relay server with emulated registers: a client connects, sends the 9-byte identifier
// message, gets "Ready" for a known register (another text for an unknown one, then the
// connection closes) and then exchanges frames with that register on the same connection.
// Each connection is served by a thread of its own; their number is bounded, and a connection
// that sends nothing for too long is closed. Fault settings, by device, make the server
// misbehave in the ways a client must survive.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/trace.h"
#include "relay-sim/fault_settings.h"
#include "relay-sim/register_store.h"

namespace kaltrix::sim {

inline constexpr int default_port = 34949;

struct server_options {
    std::string address = "127.0.0.1"; // IPv4 address to bind
    int port = default_port;           // 0: any free port (see relay_server::port)
    int max_connections = 32;          // further clients wait in the listen backlog
    int idle_timeout_s = 30;           // a client silent this long is closed; 0: never
    bool verbose = false;              // a line per connection and per request on stderr
    std::filesystem::path state_dir;   // empty: registers in memory only
    bool keep_requests = false;        // keep the payload of every frame (see requests())
};

class relay_server {
public:
    explicit relay_server(server_options options = {});
    ~relay_server(); // stops
    relay_server(const relay_server&) = delete;
    relay_server& operator=(const relay_server&) = delete;

    // The registers. Add devices before or after start.
    register_store& store() { return store_; }
    const register_store& store() const { return store_; }

    // Binds and listens, then accepts in a background thread; when it returns, clients can
    // connect. Throws std::invalid_argument for an address that is not IPv4, std::system_error
    // when the socket cannot be bound, std::logic_error when already started.
    void start();
    // Closes the listening socket and every connection, and waits for their threads. Pauses
    // of the fault modes are cut short. Safe to call more than once.
    void stop();
    // The port bound by start() (the free port chosen for port 0); 0 before start.
    int port() const { return bound_port_; }

    // Faults of a device without settings of its own (and of unknown identifiers).
    void set_default_faults(const fault_settings& faults);
    void set_faults(const std::string& device, const fault_settings& faults);
    void clear_faults(const std::string& device);
    fault_settings faults_for(const std::string& device) const;

    // The trace every connection writes its bytes into (link/trace.h), each line timed from
    // the connection's start; closed (no trace) unless opened.
    trace_file& trace() { return trace_; }

    // Connections being served now.
    std::size_t connection_count() const;
    // Connections taken since the start, each counted before its identifier is read (so by
    // the time a client sees "Ready"); one waiting in the listen backlog is not counted yet.
    std::uint64_t connections_taken() const;
    // With keep_requests: the payload of every frame received, answered or not, in the order
    // received; empty otherwise.
    std::vector<std::string> requests() const;

private:
    struct connection {
        int fd = -1;
        bool finished = false;
        std::uint64_t number = 0;
        std::thread thread;
        // When the client last sent something, or was last answered: the idle timeout counts
        // from here.
        std::chrono::steady_clock::time_point heard{};
    };

    static constexpr long idle_expired = -2;

    void accept_loop();
    std::size_t live_connections() const; // with mutex_ held
    // recv once bytes came, or idle_expired when the client sent nothing within the idle
    // timeout; bytes already waiting are always read.
    long receive_from(connection& c, char* buffer, std::size_t size);
    // The accept loop looks again: the server stops, or a connection ended.
    void wake_accept_loop();
    void serve(connection& c, const std::string& peer);
    void serve_frames(connection& c, const std::string& tag, const std::string& device);
    // The frames of a connection over a long wire (link_delay_ms): requests taken as they
    // come, each answer sent when its time on the wire has passed.
    void serve_frames_over_link(connection& c, const std::string& tag, const std::string& device);
    bool send_answer(int fd, const std::string& frame, const fault_settings& faults);
    // Sleeps up to ms; false when the server is stopping.
    bool pause(int ms);
    bool stopping() const;
    // The handshakes that named the device so far, this one included.
    int count_handshake(const std::string& device);
    void close_gracefully(int fd);
    void reap_finished();
    void log(const std::string& line) const;

    server_options options_;
    register_store store_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int bound_port_ = 0;
    std::thread accept_thread_;

    mutable std::mutex mutex_; // the fields below
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    fault_settings default_faults_;
    std::map<std::string, fault_settings> device_faults_;
    std::map<std::string, int> handshakes_;
    std::list<std::unique_ptr<connection>> connections_;
    std::uint64_t next_number_ = 1;
    std::vector<std::string> requests_;

    mutable std::mutex log_mutex_;
    trace_file trace_;
};

} // namespace kaltrix::sim
