/*
 * Runs a TCP server that stands between clients and emulated registers and misbehaves on request.
 * start() binds the socket, opens two pipes and launches the accept thread, which hands accepted
 * sockets to threads running serve(). serve() reads the identifier, answers it and moves on to one
 * of two frame loops, chosen by the link delay; both take requests through next_request() and get
 * their answers from answer_request(). mutex_ guards the connection list and the closing of each
 * connection's descriptor. A thread that ends marks its connection finished and writes to the wake
 * pipe, and the accept thread then joins it. stop() raises the flag before it wakes anyone and
 * closes the shared descriptors only after every thread has been joined.
 */
#include "relay-sim/relay_server.h"

#include "relay-sim/sim_protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kaltrix::sim {

namespace {

constexpr std::size_t identifier_length = 9;
constexpr int drain_ms = 1000; // how long a closing connection waits for the client's close

// Reads errno at the moment of the call, so it has to run before any cleanup: a close() in between
// could overwrite the code. That is why start() builds the exception first, then closes, then
// throws.
std::system_error socket_error(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

// The trace of the connection that this thread serves: every connection has a thread of its
// own, so the socket helpers below find it without every call handing it on.
struct connection_trace {
    trace_file* file = nullptr;
    trace_clock clock;
};
// Null except while serve() runs on this thread. It points at a local of serve(), which must clear
// it before returning.
thread_local connection_trace* thread_trace = nullptr;

void trace_bytes(trace_direction direction, std::string_view bytes) {
    if (thread_trace != nullptr && thread_trace->file->is_open()) {
        thread_trace->file->write(trace_line(thread_trace->clock.elapsed_ms(), direction, bytes));
    }
}

// recv without EINTR: bytes read, 0 when the peer closed, -1 on an error.
long receive(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n > 0) {
            trace_bytes(trace_direction::received,
                        std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            trace_bytes(trace_direction::event, "closed by the peer");
        }
        // errno is looked at only after a failure, since a successful recv leaves an old value in
        // it. Any error but EINTR goes back to the caller as -1.
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

// Sends every byte or returns false. The whole text is traced before the first send, so the trace
// shows what was meant to go out even when the peer is already gone.
bool send_all(int fd, std::string_view bytes) {
    trace_bytes(trace_direction::sent, bytes);
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the process; with it, send just fails.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // send may take only part: of 10 bytes it accepts 4, and the next round offers the
        // remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// How long the kernel has seen no data from a connection just accepted (or since its
// handshake): a wait in the listen backlog counts as idle too.
std::chrono::milliseconds silent_for(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    // The kernel sets len to the number of bytes it filled in, and an older one may know a shorter
    // tcp_info. The field counts only if it lies wholly within len; otherwise the answer is zero,
    // and the idle time starts at the accept.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

std::string peer_name(const sockaddr_in& addr) {
    // The "?" stays as the host if inet_ntop cannot write an address.
    char host[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
}

} // namespace

// Room for what a connection's thread runs (its buffers live on the heap) and the thread's
// own records; the sanitizers' builds take much more stack per call.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::size_t connection_thread::stack_size = std::size_t{4} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// 4 << 20 is 4 MiB. The test is nested because a compiler without __has_feature could not parse
// the call in the same condition that checks for its existence.
const std::size_t connection_thread::stack_size = std::size_t{4} << 20;
#else
const std::size_t connection_thread::stack_size = std::size_t{256} << 10;
#endif
#else
// 256 << 10 is 262144 bytes, so a thousand connections reserve about 250 MiB of address space.
const std::size_t connection_thread::stack_size = std::size_t{256} << 10;
#endif

// The body travels to the new thread as a heap object, because the constructor may return before
// the thread reads its argument. If pthread_create fails, owned still holds the object and frees
// it during the throw.
connection_thread::connection_thread(std::function<void()> body) {
    pthread_attr_t attr;
    // pthread functions return their error code and need not set errno, so the code is passed on
    // directly and socket_error() is not used here.
    if (const int error = ::pthread_attr_init(&attr); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    }
    ::pthread_attr_setstacksize(&attr, stack_size);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const int error = ::pthread_create(
        &handle_, &attr,
        [](void* arg) -> void* {
            // Takes over ownership inside the new thread, so the function and whatever it captured
            // are destroyed when the body returns.
            const std::unique_ptr<std::function<void()>> run(
                static_cast<std::function<void()>*>(arg));
            (*run)();
            return nullptr;
        },
        owned.get());
    ::pthread_attr_destroy(&attr);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    // The thread may already have run and deleted the function by now. release() only forgets the
    // pointer and does not touch the object.
    static_cast<void>(owned.release()); // the thread's own now
    started_ = true;
}

connection_thread::~connection_thread() {
    if (started_) {
        join();
    }
}

// Clearing started_ in the source leaves exactly one object responsible for joining the handle.
connection_thread::connection_thread(connection_thread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}

connection_thread& connection_thread::operator=(connection_thread&& other) noexcept {
    if (this != &other) {
        // A thread already held is joined first, so this assignment blocks until its body returns.
        // Overwriting the handle instead would leave that thread unjoinable.
        if (started_) {
            join();
        }
        handle_ = other.handle_;
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

// Clearing started_ makes a second call do nothing; joining the same pthread twice is undefined.
// The flag is not synchronized, so one thread at a time may use the object.
void connection_thread::join() {
    if (started_) {
        ::pthread_join(handle_, nullptr);
        started_ = false;
    }
}

// store_ reads options_.state_dir, not the parameter, which has been moved from. This depends on
// options_ being declared before store_ in the class.
relay_server::relay_server(server_options options)
    : options_(std::move(options)), store_(options_.state_dir) {}

// The threads use the members, so they must be gone before the members are destroyed.
relay_server::~relay_server() {
    stop();
}

// Address and port are checked before any descriptor exists, so those throws have nothing to undo.
// Each later failure closes what was opened so far, and listen_fd_ is set only once socket and
// pipes are ready.
void relay_server::start() {
    if (listen_fd_ >= 0 || accept_thread_.joinable()) {
        throw std::logic_error("the relay server is already started");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + options_.address);
    }
    if (options_.port < 0 || options_.port > 65535) {
        throw std::invalid_argument("port out of range: " + std::to_string(options_.port));
    }
    addr.sin_port = htons(static_cast<std::uint16_t>(options_.port));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw socket_error("socket");
    }
    // Lets a restarted server bind its port again while connections of the previous run linger in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const auto error = socket_error(
            ("bind " + options_.address + ":" + std::to_string(options_.port)).c_str());
        ::close(fd);
        throw error;
    }
    // Clients beyond max_connections wait in the backlog: room for many of them.
    if (::listen(fd, SOMAXCONN) != 0) {
        const auto error = socket_error("listen");
        ::close(fd);
        throw error;
    }
    // For port 0 the system picks the port during bind; reading the address back is how the chosen
    // number becomes known.
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    // Both ends must be non-blocking: the accept loop reads the wake pipe until it is empty, and a
    // writer must not hang on a full one.
    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const auto error = socket_error("pipe");
        ::close(fd);
        throw error;
    }
    if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const auto error = socket_error("pipe");
        for (int& end : wake_pipe_) {
            ::close(end);
            // Back to -1, so that a later stop() does not close descriptor numbers that may belong
            // to something else by then.
            end = -1;
        }
        ::close(fd);
        throw error;
    }
    listen_fd_ = fd;
    bound_port_ = ntohs(bound.sin_port);
    // Must be cleared before the thread starts, or after an earlier stop() the new accept loop
    // would leave on its first round.
    stopping_ = false;
    accept_thread_ = connection_thread([this] { accept_loop(); });
    log("listening on " + options_.address + ":" + std::to_string(bound_port_));
}

// Runs in a fixed order: raise the flag, wake the connection threads and the pauses, end the
// accept thread, sweep up the connections, and close the descriptors last. A second call finds an
// empty list and descriptors of -1, and so has nothing left to do.
void relay_server::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes every connection thread blocked in recv.
        for (const auto& c : connections_) {
            // Shut down, not closed: shutdown wakes a blocked thread but keeps the descriptor
            // number taken until serve() closes it. serve() sets fd to -1 under this same mutex,
            // so a number already reused elsewhere is not hit.
            if (c->fd >= 0) {
                ::shutdown(c->fd, SHUT_RDWR);
            }
        }
    }
    if (stop_pipe_[1] >= 0) {
        // Never read: every pause sees it from now on.
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_pipe_[1], &byte, 1);
    }
    wake_accept_loop();
    if (accept_thread_.joinable()) {
        accept_thread_.join();
    }
    // The accept thread has ended, so the list no longer grows.
    std::list<std::unique_ptr<connection>> all;
    {
        const std::lock_guard lock(mutex_);
        // The second pass reaches connections accepted after the first one. The list is swapped
        // out so that the joins below run without mutex_; serve() needs that lock to finish, and
        // holding it here would deadlock.
        all.swap(connections_);
        for (const auto& c : all) {
            if (c->fd >= 0) {
                ::shutdown(c->fd, SHUT_RDWR);
            }
        }
    }
    for (const auto& c : all) {
        if (c->thread.joinable()) {
            c->thread.join();
        }
    }
    // The std::ref wrappers make the loop variable refer to the members themselves, so the -1
    // sticks. Closing waits until here because the threads poll these descriptors.
    for (int& fd : {std::ref(listen_fd_), std::ref(wake_pipe_[0]), std::ref(wake_pipe_[1]),
                    std::ref(stop_pipe_[0]), std::ref(stop_pipe_[1])}) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void relay_server::set_default_faults(const fault_settings& faults) {
    const std::unique_lock lock(faults_mutex_);
    default_faults_ = faults;
}

void relay_server::set_faults(const std::string& device, const fault_settings& faults) {
    const std::unique_lock lock(faults_mutex_);
    device_faults_.insert_or_assign(device, faults);
}

void relay_server::clear_faults(const std::string& device) {
    const std::unique_lock lock(faults_mutex_);
    device_faults_.erase(device);
}

// Returns a copy, so no lock is held while a caller acts on the faults. A device's own settings
// replace the defaults as a whole; the two are not merged field by field.
fault_settings relay_server::faults_for(const std::string& device) const {
    const std::shared_lock lock(faults_mutex_);
    auto it = device_faults_.find(device);
    return it != device_faults_.end() ? it->second : default_faults_;
}

std::size_t relay_server::live_connections() const {
    std::size_t live = 0;
    for (const auto& c : connections_) {
        // Finished connections stay in the list until they are reaped, so the list's size would
        // overstate the load.
        live += c->finished ? 0 : 1;
    }
    return live;
}

std::size_t relay_server::connection_count() const {
    const std::lock_guard lock(mutex_);
    return live_connections();
}

void relay_server::wake_accept_loop() {
    if (wake_pipe_[1] >= 0) {
        // A full pipe already holds a wake-up: nothing lost when this one does not fit.
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_pipe_[1], &byte, 1);
    }
}

// Waits with poll until the idle deadline, counted from c.heard, and then reads. With a 30 s
// timeout and a client last heard 12 s ago, poll gets 18000 ms. Every read that brings bytes moves
// c.heard on, so a slow but steady client is not cut off. Without a timeout recv simply blocks,
// until stop() shuts the socket down.
long relay_server::receive_from(connection& c, char* buffer, std::size_t size) {
    using clock = std::chrono::steady_clock;
    if (options_.idle_timeout_s > 0) {
        const auto deadline = c.heard + std::chrono::seconds(options_.idle_timeout_s);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now())
                    .count();
            pollfd p{c.fd, POLLIN, 0};
            // A deadline already passed gives a zero timeout, not a skipped poll: that one look is
            // what finds bytes already waiting.
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready > 0) {
                break;
            }
            if (ready < 0 && errno != EINTR) {
                return -1;
            }
            // When a real wait runs out, left was still positive, so the loop goes round once more
            // and looks with a zero timeout before it gives up.
            if (ready == 0 && left <= 0) {
                return idle_expired;
            }
        }
    }
    const long n = receive(c.fd, buffer, size);
    if (n > 0) {
        c.heard = clock::now();
    }
    return n;
}

std::uint64_t relay_server::connections_taken() const {
    const std::lock_guard lock(mutex_);
    // Numbers start at 1: after three connections next_number_ is 4 and the result is 3.
    return next_number_ - 1;
}

int relay_server::count_handshake(const std::string& device) {
    const std::lock_guard lock(mutex_);
    // A device not seen before starts at zero in the map, so its first counted handshake returns
    // 1.
    return ++handshakes_[device];
}

bool relay_server::stopping() const {
    return stopping_;
}

// Waits on the stop pipe instead of sleeping, so that stop() ends it early. The byte in that pipe
// is never taken out, so one write wakes every pausing thread. A pause of 0 ms returns at once and
// still reports whether the server is stopping.
bool relay_server::pause(int ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_) {
        // Rounded up: with 0.4 ms left, rounding down would give 0 and end the pause too soon.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd p{stop_pipe_[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
    }
    return !stopping_;
}

void relay_server::log(const std::string& line) const {
    if (!options_.verbose) {
        return;
    }
    const std::lock_guard lock(log_mutex_);
    std::fprintf(stderr, "kaltrix-relay-sim: %s\n", line.c_str());
    std::fflush(stderr);
}

// Joins outside mutex_, so that nobody waits for the lock while a thread takes its last steps. A
// connection whose thread never started is not joinable and is just destroyed.
void relay_server::reap_finished() {
    std::list<std::unique_ptr<connection>> done;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& c : done) {
        if (c->thread.joinable()) {
            c->thread.join();
        }
    }
}

void relay_server::accept_loop() {
    for (;;) {
        reap_finished();
        bool room = false;
        {
            const std::lock_guard lock(mutex_);
            // A limit of zero or less counts as 1; otherwise no client would ever be let in.
            room = live_connections() <
                   static_cast<std::size_t>(std::max(options_.max_connections, 1));
        }
        // At the limit the listening socket is left alone, so that further clients wait in its
        // backlog; a connection that ends wakes this loop through the pipe.
        pollfd fds[2] = {{wake_pipe_[0], POLLIN, 0}, {room ? listen_fd_ : -1, POLLIN, 0}};
        // poll passes over an entry with a negative descriptor and reports no events for it, so at
        // the limit only the wake pipe can end this wait.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            char sink[64];
            // Emptied completely: several wake-ups merge into one round, which looks at the whole
            // list again anyway. The flag is checked only afterwards, and stop() sets it before
            // writing its byte, so draining that byte loses nothing.
            while (::read(wake_pipe_[0], sink, sizeof sink) > 0) {
            }
        }
        if (stopping()) {
            break;
        }
        if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
            log("the listening socket failed; no more connections are taken");
            break;
        }
        if ((fds[1].revents & POLLIN) == 0) {
            continue;
        }
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int fd =
            ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        // A failed accept does not end the loop, since the client may simply have left. When
        // descriptors or memory run short, the waiting client keeps the listening socket readable,
        // and without the pause poll would return at once, over and over.
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: give the connections a moment to end.
                pause(100);
            }
            continue;
        }
        const std::string peer = peer_name(addr);
        const int one = 1;
        // Every send goes out as a segment of its own: the split faults rely on it.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The pointer stays valid because the list holds the connections by unique_ptr, and only
        // this thread, or stop() after joining it, removes them.
        connection* accepted = nullptr;
        {
            auto c = std::make_unique<connection>();
            c->fd = fd;
            // Backdated by the silence so far: a client that sat in the backlog for 5 s without
            // sending has 25 s left of a 30 s timeout.
            c->heard = std::chrono::steady_clock::now() - silent_for(fd);
            const std::lock_guard lock(mutex_);
            c->number = next_number_++;
            accepted = c.get();
            connections_.push_back(std::move(c));
        }
        try {
            // The new thread may finish before this assignment does. Nothing looks at the member
            // too early, because reap_finished() runs on this thread and stop() joins this thread
            // first.
            accepted->thread =
                connection_thread([this, accepted, peer] { serve(*accepted, peer); });
        } catch (const std::system_error&) {
            log("connection from " + peer + " dropped: no thread for it");
            // serve() will not run for this connection, so its closing steps are done here; the
            // next round's reap_finished() removes the entry.
            const std::lock_guard lock(mutex_);
            ::close(accepted->fd);
            accepted->fd = -1;
            accepted->finished = true;
        }
    }
}

// Leaves the descriptor open, for serve() to close. Closing a socket with unread input makes TCP
// send a reset, which can destroy an answer the client has not read yet; hence the reading and
// discarding here, for drain_ms at most.
void relay_server::close_gracefully(int fd) {
    // Half-close, then let the client read what was sent and close its end, so that no reset
    // overtakes the last answer.
    ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_ms);
    char sink[512];
    while (!stopping()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 100 ms, so the stopping flag is checked regularly even with a
        // silent client.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && receive(fd, sink, sizeof sink) <= 0) {
            break;
        }
    }
}

// Pauses before every piece but the first. False means that the server is stopping or a send
// failed, and the callers then give the connection up.
bool relay_server::send_answer(int fd, const std::string& frame, const fault_settings& faults) {
    const std::vector<std::string> pieces = answer_pieces(frame, faults);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !pause(faults.split_pause_ms)) {
            return false;
        }
        if (!send_all(fd, pieces[i])) {
            return false;
        }
    }
    return true;
}

// The whole life of one connection, on its own thread. There is no early return: every branch
// falls through to the end, where the descriptor is closed and the connection is marked finished.
void relay_server::serve(connection& c, const std::string& peer) {
    const std::string tag = "#" + std::to_string(c.number);
    connection_trace traced{&trace_, {}};
    thread_trace = &traced;
    trace_bytes(trace_direction::event, "connection " + tag + " from " + peer);
    log(tag + " connected from " + peer);
    // The identifier message: nine bytes, the identifier up to the first zero byte.
    char message[identifier_length] = {};
    std::size_t got = 0;
    long n = 0;
    while (got < identifier_length) {
        // TCP may deliver the nine bytes in parts, say 4 and then 5. Asking only for what is
        // missing leaves any frame sent right behind the identifier in the socket for the frame
        // loops.
        n = receive_from(c, message + got, identifier_length - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (n == idle_expired) {
        log(tag + " sent no identifier for " + std::to_string(options_.idle_timeout_s) + " s");
    } else if (got == identifier_length) {
        // Nine bytes without a zero are taken whole; strnlen does not run past the buffer.
        const std::string device(message, strnlen(message, identifier_length));
        const fault_settings faults = faults_for(device);
        const bool known = store_.has_device(device);
        // With refuse_first at 2, the first two handshakes are refused and the third goes on. The
        // && keeps handshakes made while the setting is off from being counted.
        const bool refused_now =
            faults.refuse_first > 0 && count_handshake(device) <= faults.refuse_first;
        if (!faults.silent && !pause(faults.link_delay_ms)) {
            // Stopped while the answer to the identifier was on the wire.
        } else if (faults.silent) {
            log(tag + " identifier \"" + printable(device) + "\": silent");
            char sink[4096];
            // Reads and discards, so the connection stays open without an answer. It ends when the
            // client closes, an error occurs or the idle timeout passes.
            while ((n = receive_from(c, sink, sizeof sink)) > 0) {
            }
            if (n == idle_expired) {
                log(tag + " idle for " + std::to_string(options_.idle_timeout_s) + " s");
            }
        } else if (!known || faults.refuse || refused_now) {
            log(tag + " identifier \"" + printable(device) + "\": Unknown");
            if (send_all(c.fd, "Unknown")) {
                close_gracefully(c.fd);
            }
        } else {
            std::string ready = faults.ready_crlf ? "Ready\r\n" : "Ready";
            if (faults.garbage_ready) {
                // The seed is computed from the connection's number alone, so the same number
                // gives the same seed in every run.
                ready = noise_bytes(static_cast<std::uint32_t>(c.number * 2654435761U));
            }
            bool sent = false;
            // Zero stands for the answer to the identifier, 1 for the first frame's answer, and so
            // on. Half is rounded down: "Ready" is cut to "Re", and with CR LF to "Rea". sent
            // stays false, so no frames are served.
            if (faults.close_mid_answer == 0) {
                // Half of "Ready", then the connection closes.
                if (send_all(c.fd, ready.substr(0, ready.size() / 2))) {
                    close_gracefully(c.fd);
                }
                log(tag + " identifier \"" + printable(device) + "\": closed mid-answer");
            } else if (faults.ready_bytes) {
                sent = true;
                for (std::size_t i = 0; sent && i < ready.size(); ++i) {
                    // One send per byte with a pause before each but the first: the five bytes of
                    // "Ready" take four pauses.
                    sent = (i == 0 || pause(faults.split_pause_ms)) &&
                           send_all(c.fd, ready.substr(i, 1));
                }
            } else if (faults.ready_split) {
                sent = send_all(c.fd, ready.substr(0, 3)) && pause(faults.split_pause_ms) &&
                       send_all(c.fd, ready.substr(3));
            } else {
                sent = send_all(c.fd, ready);
            }
            // The mid-answer case has already written its own log line above.
            if (faults.close_mid_answer != 0) {
                log(tag + " identifier \"" + printable(device) + "\": " + printable(ready));
            }
            if (sent) {
                c.heard = std::chrono::steady_clock::now(); // the client's turn
                serve_frames(c, tag, device);
            }
        }
    } else {
        log(tag + " closed before sending its identifier");
    }
    log(tag + " closed");
    trace_bytes(trace_direction::event, "closed");
    // traced goes away with this call, so the pointer to it must not outlive it.
    thread_trace = nullptr;
    {
        // Closing, clearing fd and setting finished happen under one lock, so stop() sees either
        // an open descriptor or -1. finished must be set before the wake-up below, or the accept
        // loop could look, find no room and go back to waiting.
        const std::lock_guard lock(mutex_);
        ::close(c.fd);
        c.fd = -1;
        c.finished = true;
    }
    wake_accept_loop(); // a client waiting in the backlog may come in now
}

std::vector<std::string> relay_server::requests() const {
    const std::lock_guard lock(requests_mutex_);
    return requests_;
}

// Loops past requests that are to stay unanswered, so a caller sees only those it must answer.
// Passed-over frames still count in received and are kept in requests_, but they never reach
// answer_request().
std::optional<relay_server::taken_request>
relay_server::next_request(frame_reader& reader, std::uint64_t& dropped, int& received, int answers,
                           const std::string& tag, const std::string& device) {
    for (;;) {
        std::optional<std::string> payload = reader.next_payload();
        if (reader.dropped() != dropped) {
            log(tag + " dropped " + std::to_string(reader.dropped() - dropped) +
                " byte(s) that were no frame");
            dropped = reader.dropped();
        }
        if (!payload) {
            return std::nullopt;
        }
        if (options_.keep_requests) {
            const std::lock_guard lock(requests_mutex_);
            requests_.push_back(*payload);
        }
        // Looked up anew for every frame, so a set_faults() call in mid-connection holds from the
        // next frame on. The first frame has number 1.
        const fault_settings faults = faults_for_frame(faults_for(device), ++received);
        // With silent_after_frames at 2, requests are answered while answers is 0 or 1, and
        // silence begins once two answers exist. A negative value turns this off.
        if (faults.silent || faults.silent_after_ready ||
            (faults.silent_after_frames >= 0 && answers >= faults.silent_after_frames)) {
            log(tag + " " + printable(*payload) + " -> not answered (silent)");
            continue;
        }
        return taken_request{std::move(*payload), faults};
    }
}

// Serves strictly one request at a time: answer, delay, send, next. The link delay is checked only
// here at the start, so changing it later does not move a running connection to the other loop.
void relay_server::serve_frames(connection& c, const std::string& tag, const std::string& device) {
    int answered = 0;
    int received = 0;
    const fault_settings at_start = faults_for(device);
    if (at_start.close_after_frames == 0) {
        log(tag + " closing after 0 frames");
        close_gracefully(c.fd);
        return;
    }
    if (at_start.link_delay_ms > 0) {
        serve_frames_over_link(c, tag, device);
        return;
    }
    frame_reader reader;
    std::vector<char> buffer(4096);
    std::uint64_t dropped = 0;
    auto noise = static_cast<std::uint32_t>(c.number * 2654435761U);
    for (;;) {
        const long n = receive_from(c, buffer.data(), std::min(buffer.size(), reader.room()));
        if (n == idle_expired) {
            log(tag + " idle for " + std::to_string(options_.idle_timeout_s) + " s");
        }
        if (n <= 0) {
            return;
        }
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // One read may bring several frames or only part of one. All whole frames are served
        // before the next read; a partial one waits in the reader.
        while (std::optional<taken_request> request =
                   next_request(reader, dropped, received, answered, tag, device)) {
            const fault_settings& faults = request->faults;
            const request_answer answer =
                answer_request(store_, device, request->payload, faults, ++noise);
            log(tag + " " + answer.summary);
            // At 2, the first answer goes out whole and the second is cut. answer_request() has
            // already run by then, so the register was given a request whose answer the client
            // never fully gets.
            if (faults.close_mid_answer == answered + 1) {
                // "Ready" and the answers before went whole: half of this one, then the close.
                log(tag + " closing mid-answer");
                if (send_all(c.fd,
                             std::string_view(answer.frame).substr(0, answer.frame.size() / 2))) {
                    close_gracefully(c.fd);
                }
                return;
            }
            if (!pause(faults.answer_delay_ms)) {
                return;
            }
            if (faults.drop_while_busy) {
                // What came while this answer was being made is not served: the frames already
                // read and the bytes waiting alike.
                reader = frame_reader{};
                for (;;) {
                    // MSG_DONTWAIT takes what is there and ends the loop once the socket is empty.
                    // A close by the client also ends it and is reported again by the next recv.
                    const ssize_t m = ::recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (m <= 0) {
                        break;
                    }
                    log(tag + " dropped " + std::to_string(m) + " byte(s) that came while busy");
                }
            }
            if (!send_answer(c.fd, answer.frame, faults)) {
                return;
            }
            c.heard = std::chrono::steady_clock::now(); // the client's turn again
            ++answered;
            // At 3, the connection closes after the third answer has been sent; a negative value
            // never closes it.
            if (faults.close_after_frames >= 0 && answered >= faults.close_after_frames) {
                log(tag + " closing after " + std::to_string(answered) + " frame(s)");
                close_gracefully(c.fd);
                return;
            }
            if (faults.drop_while_busy) {
                break; // the reader was emptied: the next request is read afresh
            }
        }
    }
}

// One loop both sends the answers that are due and reads new requests, so a client may send
// several without waiting. Delays are kept as due times on the answers instead of pauses, since a
// pause would hold up reading.
void relay_server::serve_frames_over_link(connection& c, const std::string& tag,
                                          const std::string& device) {
    using clock = std::chrono::steady_clock;
    // Answers made and not yet delivered, in the order of their requests: the wire keeps them
    // in order, and their times only grow.
    struct on_the_wire {
        clock::time_point due;
        std::string frame;
        // The faults as they were when the request was taken; a later change does not affect an
        // answer already under way.
        fault_settings faults;
    };
    std::deque<on_the_wire> wire;
    frame_reader reader;
    std::vector<char> buffer(4096);
    int received = 0;
    // made decides when next_request() falls silent, while delivered decides the closing faults.
    // The two differ by the answers still on the wire.
    int made = 0;
    int delivered = 0;
    std::uint64_t dropped = 0;
    auto noise = static_cast<std::uint32_t>(c.number * 2654435761U);
    // The register takes one request after another (--delay is its time for each); the wire
    // then adds the same latency to every answer whatever else is on it.
    clock::time_point register_free{};
    clock::time_point busy_until{}; // when the last answer taken is delivered
    for (;;) {
        while (!wire.empty() && wire.front().due <= clock::now()) {
            const on_the_wire& a = wire.front();
            if (a.faults.close_mid_answer == delivered + 1) {
                log(tag + " closing mid-answer");
                if (send_all(c.fd, std::string_view(a.frame).substr(0, a.frame.size() / 2))) {
                    close_gracefully(c.fd);
                }
                return;
            }
            if (!send_answer(c.fd, a.frame, a.faults)) {
                return;
            }
            c.heard = clock::now();
            ++delivered;
            // Copied out first: a refers to the front entry, which pop_front() destroys.
            const int close_after = a.faults.close_after_frames;
            wire.pop_front();
            if (close_after >= 0 && delivered >= close_after) {
                log(tag + " closing after " + std::to_string(delivered) + " frame(s)");
                close_gracefully(c.fd);
                return;
            }
        }
        // Wait for the next answer's time, or for the client; it is idle only with nothing
        // on the wire.
        int timeout = -1;
        if (!wire.empty()) {
            // Rounded up, so 2.3 ms becomes 3: rounding down would wake the loop before the answer
            // is due and make it spin on zero timeouts. An answer already overdue gives 0.
            timeout = std::max(0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                                       wire.front().due - clock::now())
                                                       .count()));
        } else if (options_.idle_timeout_s > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                c.heard + std::chrono::seconds(options_.idle_timeout_s) - clock::now());
            if (left.count() <= 0) {
                log(tag + " idle for " + std::to_string(options_.idle_timeout_s) + " s");
                return;
            }
            timeout = static_cast<int>(left.count());
        }
        pollfd p{c.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        // The time ran out or a signal came: back to the top, where due answers are sent and the
        // timeout is worked out again.
        if (ready <= 0) {
            continue;
        }
        const long n = receive(c.fd, buffer.data(), std::min(buffer.size(), reader.room()));
        if (n <= 0 || stopping()) {
            return;
        }
        const auto arrived = clock::now();
        c.heard = arrived;
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        while (std::optional<taken_request> request =
                   next_request(reader, dropped, received, made, tag, device)) {
            const fault_settings& faults = request->faults;
            const std::string& payload = request->payload;
            // Busy lasts until the latest answer is due at the client, not just until it is made.
            // Frames from one read share the same arrival time, so a second one in it is dropped
            // whenever the first has a delay.
            if (faults.drop_while_busy && arrived < busy_until) {
                log(tag + " " + printable(payload) + " -> dropped (busy)");
                continue;
            }
            request_answer answer = answer_request(store_, device, payload, faults, ++noise);
            log(tag + " " + answer.summary);
            // With an answer delay of 50 ms and a link delay of 200 ms, two requests arriving
            // together at 0 free the register at 50 and 100 and are due at 250 and 300. One that
            // arrives alone at 400 is due at 650, since max() then picks the arrival.
            register_free = std::max(arrived, register_free) +
                            std::chrono::milliseconds(faults.answer_delay_ms);
            busy_until = register_free + std::chrono::milliseconds(faults.link_delay_ms);
            ++made;
            wire.push_back({busy_until, std::move(answer.frame), faults});
        }
    }
}

} // namespace kaltrix::sim
