#pragma once
// The blocking byte stream to the relay server. One implementation on sockets
// (tcp_channel); the surface stays small so that another platform's takes a dozen lines.
// Every failure of the stream itself comes out as link_error, the one exception the
// connection and the transfers take for a connection that failed or was lost.
#include <functional>
#include <string>
#include <string_view>

namespace kaltrix {

class channel {
public:
    virtual ~channel() = default;

    // Connects; throws link_error when the host cannot be resolved or reached.
    virtual void open(const std::string& host, int port) = 0;
    // As open(), with between_slices called at least every slice_ms while the connection is
    // being made (the same limit applies); once it returns false the attempt is abandoned,
    // nothing stays open and the result is false. A channel that connects at once needs no
    // slices.
    virtual bool open_waiting(const std::string& host, int port, int slice_ms,
                              const std::function<bool()>& between_slices) {
        static_cast<void>(slice_ms);
        static_cast<void>(between_slices);
        open(host, port);
        return true;
    }
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // Open and the peer has not been seen closing.
    virtual bool is_connected() const = 0;
    // Writes every byte; throws link_error on failure.
    virtual void write(std::string_view bytes) = 0;
    // True when data, or the peer's closing, is ready to be read within ms milliseconds.
    // Throws link_error on a socket error.
    virtual bool wait_for_data(int ms) = 0;
    // At most max bytes; empty when the peer has closed. Throws link_error on failure.
    virtual std::string read(std::size_t max) = 0;
};

} // namespace kaltrix
