#pragma once
// Frame traces: what went over the wire, one line per event, so that a technician (or whoever
// supports them) can see it after a register misbehaved. The client's tracing channel and the
// simulator write the same lines:
//
//     <ms>\t<direction>\t<byte count>\t<bytes in hex>\t<text>
//
// ms is the time since the connection began, direction ">" sent, "<" received, "!" an event
// of the connection (byte count 0, no hex, the text says what happened), e.g.
//
//     0	!	0		connected to 127.0.0.1:34949
//     0	>	9	44 45 4D 4F 31 00 00 00 00	DEMO1\x00\x00\x00\x00
//     1	<	5	52 65 61 64 79	Ready
//     1	>	13	01 8D 80 21 52 30 3B 31 3B 31 33 3B 05	R0;1;13;
//
// The text of a whole frame is its payload; of anything else (the handshake, part of a frame)
// every byte. Code page 1251 shows as UTF-8; control bytes, DEL, 0x98 (no character), the
// end mark 0x80 and the backslash show as \xNN, so the text never holds a tab or a line end.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

enum class trace_direction : char { sent = '>', received = '<', event = '!' };

// "01 8D 80 21": two upper-case digits a byte, one blank between bytes.
std::string trace_hex(std::string_view bytes);
// The bytes as the text column shows them (see above), without the frame rule.
std::string trace_text(std::string_view bytes);
// One line with its LF: sent or received bytes, or an event (whose text is `bytes` itself,
// UTF-8, shown with control bytes escaped).
std::string trace_line(std::int64_t ms, trace_direction direction, std::string_view bytes);

// The message for a trace file that cannot be opened (code page 1251): its name (code page
// 1251) and the system's reason, and that the work goes on without it.
std::string trace_open_failure(std::string_view name, std::string_view reason);

// A trace file: lines appended, each handed to the system at once in one write, so that a
// program that stops (or several that share the file) leave whole lines. Safe to use from
// several threads.
class trace_file {
public:
    trace_file() = default;
    ~trace_file();
    trace_file(const trace_file&) = delete;
    trace_file& operator=(const trace_file&) = delete;

    // Opens path for appending, creating it when missing; keeps a file already open at the
    // same path, closes one at another. An empty path just closes. The system's reason
    // when the file cannot be opened; there is then no trace until the next open.
    std::optional<std::string> open(const std::filesystem::path& path);
    void close();
    bool is_open() const;
    // Appends the line; a failing write ends the trace rather than the work being traced.
    void write(const std::string& line);

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::filesystem::path path_;
};

// The clock of one connection: the lines it writes carry the time since start().
class trace_clock {
public:
    void start() { started_ = std::chrono::steady_clock::now(); }
    std::int64_t elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

} // namespace kaltrix
