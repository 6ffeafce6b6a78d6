#pragma once
// The relay server's side of the wire: cutting frames out of a client's byte stream, and
// answering read and write requests from a register store.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay-sim/fault_settings.h"
#include "relay-sim/register_store.h"

namespace kaltrix::sim {

// The client reads an answer with one read of at most this many bytes.
inline constexpr int max_answer_length = 1600;

// Frames out of a byte stream. It holds at most one frame's worth of bytes (16383); anything
// that is not a frame is dropped up to the next 0x01: a 0x01 whose length bytes lack bit 7 or
// give less than 5, and a 0x01 whose frame does not end in 0x05 or lacks the "!" marker.
class frame_reader {
public:
    static constexpr std::size_t capacity = 16383;

    // How many bytes feed() takes now; never 0 after next_payload() returned nullopt.
    std::size_t room() const { return capacity - (buffer_.size() - start_); }
    // Takes at most room() bytes; the rest is dropped (and counted).
    void feed(std::string_view bytes);
    // The payload of the next whole frame, or nullopt until more bytes arrive.
    std::optional<std::string> next_payload();
    // Bytes thrown away so far while looking for frames.
    std::uint64_t dropped() const { return dropped_; }

private:
    void drop(std::size_t n);

    std::string buffer_;
    std::size_t start_ = 0; // first byte not yet consumed
    std::uint64_t dropped_ = 0;
};

enum class request_kind { read, write, other };

struct request_answer {
    request_kind kind = request_kind::other;
    std::string frame;   // the answer to send (faults applied)
    std::string summary; // one line for the log
};

// Answers one request payload for a device. A read "R<table>;<first>;<count>;" (count empty
// = 0) gives records first ... first + count, each "<table>;<record>;<fields>;" and its end
// mark, in one frame of at most 1600 bytes: records past the table's end, or beyond that size,
// are left out; an unknown table or a malformed request gives no record. A write is one or
// more "W<table>;<record>;<fields>" records joined by 0x80; malformed ones are ignored; the
// answer is "OK". The content faults of `faults` are applied (wrong length, largest length
// field, missing end mark, oversized record, garbage); `noise` seeds the garbage bytes.
request_answer answer_request(register_store& store, const std::string& device,
                              std::string_view payload, const fault_settings& faults,
                              std::uint32_t noise = 1);

// The read answer frame for record texts, at most max_answer_length bytes (records cut off the
// end to fit), with the read-only faults applied: oversized first record, missing end mark.
std::string build_read_answer(std::vector<std::string> records, const fault_settings& faults,
                              int* records_sent = nullptr);

// The faults that touch the answer to the frame-th frame received (1: the first): all of them
// from faults_from_frame on; before it, none of the answer faults, only the connection's own
// (the handshake faults and the closing counts).
fault_settings faults_for_frame(const fault_settings& faults, int frame);

// Repeatable noise bytes (garbage_length of them) from a seed, their length field never
// matching their number.
std::string noise_bytes(std::uint32_t seed);

// The pieces an answer frame goes out in, each sent on its own after a pause: one byte each
// (split_bytes), one record each (split_records), split_segments pieces of equal size, or the
// whole frame. Joined, they give the frame.
std::vector<std::string> answer_pieces(std::string_view frame, const fault_settings& faults);

// Printable form of wire bytes for the log: UTF-8, control bytes as \xNN, at most max bytes.
std::string printable(std::string_view bytes, std::size_t max = 80);

} // namespace kaltrix::sim
