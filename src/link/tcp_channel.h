#pragma once
// The channel on POSIX sockets: blocking stream, poll() for the waits.
#include "link/channel.h"

namespace kaltrix {

class tcp_channel final : public channel {
public:
    // connect_timeout_ms bounds open() against an address that never answers;
    // io_timeout_ms bounds a single send or receive that makes no progress.
    explicit tcp_channel(int connect_timeout_ms = 10000, int io_timeout_ms = 60000)
        : connect_timeout_ms_(connect_timeout_ms), io_timeout_ms_(io_timeout_ms) {}
    ~tcp_channel() override;
    tcp_channel(const tcp_channel&) = delete;
    tcp_channel& operator=(const tcp_channel&) = delete;

    void open(const std::string& host, int port) override;
    void close() override;
    bool is_open() const override { return fd_ >= 0; }
    bool is_connected() const override { return fd_ >= 0 && !peer_closed_ && !failed_; }
    void write(std::string_view bytes) override;
    bool wait_for_data(int ms) override;
    std::string read(std::size_t max) override;

private:
    [[noreturn]] void fail(const std::string& what, int error);

    int connect_timeout_ms_;
    int io_timeout_ms_;
    int fd_ = -1;
    bool peer_closed_ = false;
    bool failed_ = false;
};

} // namespace kaltrix
