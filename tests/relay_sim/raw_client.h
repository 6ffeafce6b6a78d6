#pragma once
// A bare POSIX socket client for the simulator's tests, independent of the project's channel:
// what goes over the wire is exactly what the test writes.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace kaltrix::test {

// A frame built by hand, independent of the core's codec.
inline std::string raw_frame(std::string_view payload) {
    const std::size_t length = payload.size() + 5;
    std::string frame;
    frame += '\x01';
    frame += static_cast<char>(0x80 | (length & 0x7F));
    frame += static_cast<char>(0x80 | ((length >> 7) & 0x7F));
    frame += '!';
    frame += payload;
    frame += '\x05';
    return frame;
}

inline int raw_length(std::string_view frame) {
    if (frame.size() < 3) {
        return -1;
    }
    return ((static_cast<unsigned char>(frame[2]) & 0x7F) << 7) |
           (static_cast<unsigned char>(frame[1]) & 0x7F);
}

class raw_client {
public:
    explicit raw_client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) {
            throw std::runtime_error("socket");
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            throw std::runtime_error("connect");
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~raw_client() { ::close(fd_); }
    raw_client(const raw_client&) = delete;
    raw_client& operator=(const raw_client&) = delete;

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0) {
                throw std::runtime_error("send failed");
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // One read: what has arrived within ms (empty on timeout, and when the server closed:
    // closed() tells which).
    std::string read_some(int ms, std::size_t max = 4096) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return {};
        }
        std::string data(max, '\0');
        const ssize_t n = ::recv(fd_, data.data(), max, 0);
        if (n <= 0) {
            closed_ = true;
            return {};
        }
        data.resize(static_cast<std::size_t>(n));
        return data;
    }

    // Reads until `size` bytes came, the server closed or ms passed in all.
    std::string read_bytes(std::size_t size, int ms = 5000) {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (data.size() < size && !closed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                break;
            }
            data += read_some(static_cast<int>(left), size - data.size());
        }
        return data;
    }

    // A whole frame as its length field gives it.
    std::string read_frame(int ms = 5000) {
        std::string frame = read_bytes(3, ms);
        const int length = raw_length(frame);
        if (length > 3) {
            frame += read_bytes(static_cast<std::size_t>(length) - frame.size(), ms);
        }
        return frame;
    }

    // True once the server has closed; waits up to ms for it.
    bool wait_closed(int ms = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!closed_ && std::chrono::steady_clock::now() < deadline) {
            read_some(50);
        }
        return closed_;
    }

    // Sends the 9-byte identifier message and returns the first answer read.
    std::string handshake(std::string_view id, int ms = 5000) {
        std::string message(id.substr(0, 9));
        message.resize(9, '\0');
        send(message);
        return read_some(ms);
    }

    std::string exchange(std::string_view payload) {
        send(raw_frame(payload));
        return read_frame();
    }

    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool closed_ = false;
};

} // namespace kaltrix::test
