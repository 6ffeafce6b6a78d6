#pragma once
// A relay server with emulated registers: a client connects, sends the 9-byte identifier
// message, gets "Ready" for a known register (another text for an unknown one, then the
// connection closes) and then exchanges frames with that register on the same connection.
// Each connection is served by a thread of its own with a small stack, so that a thousand and
// more are served at once; their number is bounded, and a connection that sends nothing for
// too long is closed. Connections to different registers share no lock on their way. Fault
// settings, by device, make the server misbehave in the ways a client must survive.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <shared_mutex>
#include <string>
#include <vector>

#include "link/trace.h"
#include "relay-sim/fault_settings.h"
#include "relay-sim/register_store.h"
#include "relay-sim/sim_protocol.h"

namespace kaltrix::sim {

inline constexpr int default_port = 34949;

struct server_options {
    std::string address = "127.0.0.1"; // IPv4 address to bind
    int port = default_port;           // 0: any free port (see relay_server::port)
    int max_connections = 4096;        // further clients wait in the listen backlog
    int idle_timeout_s = 30;           // a client silent this long is closed; 0: never
    bool verbose = false;              // a line per connection and per request on stderr
    std::filesystem::path state_dir;   // empty: registers in memory only
    bool keep_requests = false;        // keep the payload of every frame (see requests())
};

// A thread whose stack is small (connection_thread::stack_size): what serves a connection
// needs little, and a thousand default stacks would take gigabytes of address space.
class connection_thread {
public:
    connection_thread() = default;
    // Throws std::system_error when no thread can be started.
    explicit connection_thread(std::function<void()> body);
    ~connection_thread(); // joins
    connection_thread(const connection_thread&) = delete;
    connection_thread& operator=(const connection_thread&) = delete;
    connection_thread(connection_thread&& other) noexcept;
    connection_thread& operator=(connection_thread&& other) noexcept;

    bool joinable() const { return started_; }
    void join();

    static const std::size_t stack_size;

private:
    pthread_t handle_{};
    bool started_ = false;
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
        connection_thread thread;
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
    // A request the reader held: its payload and the faults that hold for it.
    struct taken_request {
        std::string payload;
        fault_settings faults;
    };
    // The next whole request in reader (nullopt: none yet), kept when requests are kept and
    // counted in received; bytes that were no frame are logged. One that the faults leave
    // unanswered after `answers` answers is logged and passed over.
    std::optional<taken_request> next_request(frame_reader& reader, std::uint64_t& dropped,
                                              int& received, int answers, const std::string& tag,
                                              const std::string& device);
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
    // Readable once the server stops: every pause waits on it, and no lock.
    int stop_pipe_[2] = {-1, -1};
    connection_thread accept_thread_;
    std::atomic<bool> stopping_ = false;

    mutable std::mutex mutex_; // the fields below
    std::map<std::string, int> handshakes_;
    std::list<std::unique_ptr<connection>> connections_;
    std::uint64_t next_number_ = 1;

    mutable std::shared_mutex faults_mutex_; // read for every frame, written by the tests
    fault_settings default_faults_;
    std::map<std::string, fault_settings> device_faults_;

    mutable std::mutex requests_mutex_;
    std::vector<std::string> requests_;

    mutable std::mutex log_mutex_;
    trace_file trace_;
};

} // namespace kaltrix::sim
