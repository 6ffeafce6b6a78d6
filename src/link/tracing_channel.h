#pragma once
// A channel that writes every connect, write, read and close of the channel it wraps into a
// trace file (link/trace.h), and otherwise passes everything on unchanged. With the file
// closed it only passes things on.
#include "link/channel.h"
#include "link/trace.h"

#include <memory>
#include <string_view>

namespace kaltrix {

class tracing_channel final : public channel {
public:
    // trace: shared with whoever opens and closes it (the window, at each connect).
    tracing_channel(std::unique_ptr<channel> inner, std::shared_ptr<trace_file> trace);
    // The connection's end is traced too when the program ends with it open.
    ~tracing_channel() override;
    tracing_channel(const tracing_channel&) = delete;
    tracing_channel& operator=(const tracing_channel&) = delete;

    void open(const std::string& host, int port) override;
    bool open_waiting(const std::string& host, int port, int slice_ms,
                      const std::function<bool()>& between_slices) override;
    void close() override;
    bool is_open() const override { return inner_->is_open(); }
    bool is_connected() const override { return inner_->is_connected(); }
    void write(std::string_view bytes) override;
    bool wait_for_data(int ms) override;
    std::string read(std::size_t max) override;

    trace_file& trace() { return *trace_; }
    // A line of what the client decided on its own, as an event of the connection.
    void note(const std::string& what) { event(what); }

private:
    void event(const std::string& what);
    void log_line(trace_direction direction, std::string_view bytes);

    std::unique_ptr<channel> inner_;
    std::shared_ptr<trace_file> trace_;
    trace_clock clock_;
    bool peer_close_traced_ = false; // a closed peer reads as empty again and again
};

} // namespace kaltrix
