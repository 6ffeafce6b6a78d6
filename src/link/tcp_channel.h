#pragma once
// The channel on POSIX sockets: a blocking stream whose waits are themselves receives (with
// a receive timeout), the bytes they bring held for the reads after them — one system call
// per wait and read instead of a poll and then a receive.
#include "link/channel.h"

#include <cstddef>
#include <vector>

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
    bool open_waiting(const std::string& host, int port, int slice_ms,
                      const std::function<bool()>& between_slices) override;
    void close() override;
    bool is_open() const override { return fd_ >= 0; }
    bool is_connected() const override { return fd_ >= 0 && !peer_closed_ && !failed_; }
    void write(std::string_view bytes) override;
    bool wait_for_data(int ms) override;
    std::string read(std::size_t max) override;

private:
    [[noreturn]] void fail(const std::string& what, int error);
    // One receive into ahead_ (empty before), waiting at most ms (0: not at all); false when
    // nothing came in that time. The peer's closing counts as something that came.
    bool receive_ahead(int ms);
    void set_receive_timeout(int ms);

    int connect_timeout_ms_;
    int io_timeout_ms_;
    int fd_ = -1;
    int receive_timeout_ms_ = 0; // SO_RCVTIMEO as last set
    // Bytes a wait received, not read yet: ahead_[ahead_from_ ... ahead_to_). Its size, once
    // used, holds the largest answer many times over.
    static constexpr std::size_t ahead_size = 16384;
    std::vector<char> ahead_;
    std::size_t ahead_from_ = 0;
    std::size_t ahead_to_ = 0;
    int ahead_error_ = 0; // a failure a wait met, reported by the next read
    bool peer_closed_ = false;
    bool failed_ = false;
};

} // namespace kaltrix
