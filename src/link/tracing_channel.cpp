/*
 * Wraps another channel and writes a trace line for what passes through it, leaving results and
 * exceptions as they are. Each call is forwarded to the inner channel; a link_error is traced as
 * an event and rethrown. Waits that succeed or time out leave no line, so received bytes appear
 * when read() hands them out. The clock and the peer-close flag restart with each open.
 */
#include "link/tracing_channel.h"

#include "base/errors.h"

#include <utility>

namespace kaltrix {

// Both pointers must be non-null: they are used without a check, the trace even when no file is
// open.
tracing_channel::tracing_channel(std::unique_ptr<channel> inner, std::shared_ptr<trace_file> trace)
    : inner_(std::move(inner)), trace_(std::move(trace)) {}

tracing_channel::~tracing_channel() {
    close();
}

void tracing_channel::event(const std::string& what) {
    log_line(trace_direction::event, what);
}

void tracing_channel::log_line(trace_direction direction, std::string_view bytes) {
    // Without a file the line is not even built: its hex dump costs more than the read.
    if (trace_->is_open()) {
        trace_->write(trace_line(clock_.elapsed_ms(), direction, bytes));
    }
}

void tracing_channel::open(const std::string& host, int port) {
    open_waiting(host, port, 0, {});
}

bool tracing_channel::open_waiting(const std::string& host, int port, int slice_ms,
                                   const std::function<bool()>& between_slices) {
    // An open closes what was open: traced as the close it is.
    if (inner_->is_open()) {
        event("closed");
    }
    // Restarted after the "closed" event, so that line still carries the old connection's time and
    // the new one begins near 0.
    clock_.start();
    peer_close_traced_ = false;
    const std::string where = host + ":" + std::to_string(port);
    bool opened = false;
    try {
        // Without a callback the plain open() is used and slice_ms is dropped; it either throws or
        // counts as opened.
        opened = between_slices ? inner_->open_waiting(host, port, slice_ms, between_slices)
                                : (inner_->open(host, port), true);
    } catch (const link_error& e) {
        event(std::string("cannot connect: ") + e.what());
        throw;
    }
    event(opened ? "connected to " + where : "connecting to " + where + " cancelled");
    return opened;
}

void tracing_channel::close() {
    // Closing twice, or destroying a closed channel, adds no second line.
    if (inner_->is_open()) {
        event("closed");
    }
    inner_->close();
}

void tracing_channel::write(std::string_view bytes) {
    // Traced before it goes: a write that fails half-way still shows what was meant.
    log_line(trace_direction::sent, bytes);
    try {
        inner_->write(bytes);
    } catch (const link_error& e) {
        event(std::string("write failed: ") + e.what());
        throw;
    }
}

bool tracing_channel::wait_for_data(int ms) {
    try {
        return inner_->wait_for_data(ms);
    } catch (const link_error& e) {
        event(std::string("wait failed: ") + e.what());
        throw;
    }
}

std::string tracing_channel::read(std::size_t max) {
    std::string bytes;
    try {
        bytes = inner_->read(max);
    } catch (const link_error& e) {
        event(std::string("read failed: ") + e.what());
        throw;
    }
    if (!bytes.empty()) {
        log_line(trace_direction::received, bytes);
    } else if (max > 0 && !peer_close_traced_) {
        // An empty result for a non-zero max is taken as the peer's closing. Repeated reads would
        // give it again, so it is traced once per connection.
        peer_close_traced_ = true;
        event("closed by the peer");
    }
    return bytes;
}

} // namespace kaltrix
