/*
 * Carries a byte stream over one TCP socket with a time limit on connecting, sending and
 * receiving. Opening resolves the host, tries its addresses in turn under a common deadline and
 * leaves a blocking socket with timeouts set. wait_for_data() receives into a buffer that read()
 * empties before it goes to the socket again, so both share the buffer bounds, a pending error and
 * the peer-closed flag. Failures surface as link_error; after a failed send or receive the
 * descriptor stays open until close() or the next open.
 */
#include "link/tcp_channel.h"

#include "base/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kaltrix {
namespace {

// EAGAIN and EWOULDBLOCK are one value on Linux and two elsewhere.
bool would_block(int error) {
    if (error == EAGAIN) {
        return true;
    }
    return error == EWOULDBLOCK;
}

struct addrinfo_deleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string reason(int error) {
    return std::strerror(error);
}

int poll_one(int fd, short events, int ms, short& revents) {
    pollfd p{fd, events, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    revents = p.revents;
    return rc;
}

void set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// Splits the milliseconds as the socket option wants them: 1500 becomes 1 s and 500000 µs. A value
// of 0 would switch the timeout off, so the call could block for good.
void set_timeout(int fd, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Connects one socket to one address by deadline, waiting in slices of slice_ms (all at once
// for 0) with between_slices called after each; returns 0 or the errno value, ECANCELED
// when between_slices said to stop.
int connect_one(int fd, const addrinfo& address, std::chrono::steady_clock::time_point deadline,
                int slice_ms, const std::function<bool()>& between_slices) {
    // Non-blocking for the attempt, so that connect() returns at once and the waiting happens in
    // poll(), where the deadline and the slices apply.
    set_blocking(fd, false);
    if (::connect(fd, address.ai_addr, address.ai_addrlen) < 0) {
        // EINPROGRESS is the normal answer here, and an interrupted connect() carries on in the
        // background, so both go on to the wait.
        if (errno != EINPROGRESS && errno != EINTR) {
            return errno;
        }
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return ETIMEDOUT;
            }
            // The last slice is cut to the time left: with 50 ms to go and slices of 200, it waits
            // 50.
            const int wait = slice_ms > 0 ? static_cast<int>(std::min<long long>(left, slice_ms))
                                          : static_cast<int>(left);
            short revents = 0;
            const int rc = poll_one(fd, POLLOUT, wait, revents);
            if (rc < 0) {
                return errno;
            }
            if (rc > 0) {
                break;
            }
            // Reached only when a slice ran out with no result; an empty function means nobody can
            // cancel.
            if (between_slices && !between_slices()) {
                return ECANCELED;
            }
        }
        // Writability only says that the attempt has ended, not how. SO_ERROR holds the outcome, 0
        // for success.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
            return errno;
        }
        if (error != 0) {
            return error;
        }
    }
    // Back to blocking, since the send and receive timeouts have an effect only on a blocking
    // socket.
    set_blocking(fd, true);
    return 0;
}

} // namespace

tcp_channel::~tcp_channel() {
    close();
}

void tcp_channel::open(const std::string& host, int port) {
    open_waiting(host, port, 0, {});
}

bool tcp_channel::open_waiting(const std::string& host, int port, int slice_ms,
                               const std::function<bool()>& between_slices) {
    // Comes before the port check and the lookup, so even a call that throws leaves the previous
    // connection closed.
    close();
    if (port <= 0 || port > 65535) {
        throw link_error("invalid port " + std::to_string(port));
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        throw link_error("cannot resolve '" + host + "': " + ::gai_strerror(rc));
    }
    // Frees the address list on every way out: success, cancelling and the throw at the end.
    const std::unique_ptr<addrinfo, addrinfo_deleter> list(found);

    // Every address of the host shares one time limit.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms_);
    // Reported if no address is tried at all; otherwise the exception carries the error of the
    // last attempt.
    int error = EHOSTUNREACH;
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline) {
            error = ETIMEDOUT;
            break;
        }
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connect_one(fd, *a, deadline, slice_ms, between_slices);
        // Cancelling ends the whole open, not just this address, and returns false instead of
        // throwing.
        if (error == ECANCELED) {
            ::close(fd);
            return false;
        }
        if (error == 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            set_timeout(fd, SO_SNDTIMEO, io_timeout_ms_);
            set_timeout(fd, SO_RCVTIMEO, io_timeout_ms_);
            // Must match what the socket was just given, because set_receive_timeout() skips the
            // system call when the remembered value is equal.
            receive_timeout_ms_ = io_timeout_ms_;
            ahead_from_ = ahead_to_ = 0;
            ahead_error_ = 0;
            fd_ = fd;
            return true;
        }
        ::close(fd);
    }
    throw link_error("cannot connect to " + host + ":" + std::to_string(port) + ": " +
                     reason(error));
}

void tcp_channel::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    peer_closed_ = false;
    failed_ = false;
    ahead_from_ = ahead_to_ = 0;
    ahead_error_ = 0;
}

void tcp_channel::fail(const std::string& what, int error) {
    // Makes is_connected() false while is_open() stays true, so the owner still has to close the
    // channel.
    failed_ = true;
    throw link_error(what + ": " + reason(error));
}

void tcp_channel::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw link_error("write: not connected");
    }
    while (!bytes.empty()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a broken
        // connection into an EPIPE error instead of a signal that would end the process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An expired send timeout shows up as EAGAIN, which is reported as a timeout instead.
            fail("send", would_block(errno) ? ETIMEDOUT : errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void tcp_channel::set_receive_timeout(int ms) {
    if (ms != receive_timeout_ms_) {
        set_timeout(fd_, SO_RCVTIMEO, ms);
        receive_timeout_ms_ = ms;
    }
}

bool tcp_channel::receive_ahead(int ms) {
    ahead_.resize(ahead_size); // once: a wait takes whatever has come, up to this
    ahead_from_ = 0;
    ahead_to_ = 0;
    ssize_t got = 0;
    // Zero cannot go through the receive timeout, where it means no limit, so a wait of 0 ms is a
    // non-blocking receive.
    if (ms <= 0) {
        got = ::recv(fd_, ahead_.data(), ahead_.size(), MSG_DONTWAIT);
    } else {
        set_receive_timeout(ms);
        got = ::recv(fd_, ahead_.data(), ahead_.size(), 0);
    }
    if (got < 0) {
        // Time up, or a signal: nothing came (the caller's clock decides whether to go on).
        if (would_block(errno) || errno == EINTR) {
            return false;
        }
        // A failed socket is ready too, as poll() would say: the read that follows reports it.
        ahead_error_ = errno;
        return true;
    }
    // Zero bytes mean the peer closed. The buffer stays empty and the wait still returns true, so
    // the next read() returns an empty string.
    if (got == 0) {
        peer_closed_ = true;
    }
    ahead_to_ = static_cast<std::size_t>(got);
    return true;
}

bool tcp_channel::wait_for_data(int ms) {
    if (fd_ < 0) {
        throw link_error("wait: not connected");
    }
    if (peer_closed_ || ahead_error_ != 0 || ahead_from_ < ahead_to_) {
        return true; // the closing stays readable, as it does for the socket itself
    }
    // A negative time would mean "forever"; every wait here is bounded.
    return receive_ahead(std::max(ms, 0));
}

std::string tcp_channel::read(std::size_t max) {
    if (fd_ < 0) {
        throw link_error("read: not connected");
    }
    if (max == 0) {
        return {};
    }
    // Delivers the failure a wait ran into, once: it is cleared before fail() throws.
    if (ahead_error_ != 0) {
        const int error = ahead_error_;
        ahead_error_ = 0;
        fail("recv", error);
    }
    if (ahead_from_ == ahead_to_ && !peer_closed_) {
        // An earlier wait may have left a much shorter timeout on the socket.
        set_receive_timeout(io_timeout_ms_);
        ahead_.resize(ahead_size);
        ahead_from_ = ahead_to_ = 0;
        // Fewer bytes than asked are a normal outcome.
        ssize_t got = 0;
        do {
            got = ::recv(fd_, ahead_.data(), std::min(max, ahead_.size()), 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            fail("recv", would_block(errno) ? ETIMEDOUT : errno);
        }
        if (got == 0) {
            peer_closed_ = true;
        }
        ahead_to_ = static_cast<std::size_t>(got);
    }
    // Never more than is held: with 20 bytes buffered, read(5) returns 5 and a following read(100)
    // the other 15, without touching the socket. After the peer's closing the count is 0.
    const std::size_t n = std::min(max, ahead_to_ - ahead_from_);
    std::string bytes(ahead_.data() + ahead_from_, n);
    ahead_from_ += n;
    return bytes;
}

} // namespace kaltrix
