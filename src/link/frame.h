#pragma once
// Frames between the client and the relay server:
//   0x01, length low 7 bits | 0x80, length high 7 bits | 0x80, '!', payload, 0x05
// where the length counts the whole frame. Payloads are code page 1251 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaltrix {

inline constexpr char frame_start = '\x01';
inline constexpr char frame_marker = '\x21';
inline constexpr char frame_end = '\x05';
inline constexpr char record_mark = '\x80'; // ends a record of a read answer, joins write records
inline constexpr int frame_overhead = 5;    // start, two length bytes, marker, end
inline constexpr int max_frame_length = 16383;
inline constexpr std::size_t payload_offset = 4;

// Writes the two length bytes for length (0 ... 16383) into target[0] and target[1]; any
// other length throws format_error, target untouched.
void encode_length(char* target, int length);

// ((frame[2] & 0x7F) << 7) | (frame[1] & 0x7F). Frames shorter than 3 bytes give -1.
int decode_length(std::string_view frame);

// Start byte, length for payload.size() + 5, marker, payload, end byte. A payload too long
// for the length field throws format_error.
std::string build_frame(std::string_view payload);

// Extends a write frame by one record: its end byte becomes 0x80, then the record and 0x05.
// The length bytes are left as they were; they are rewritten before sending. A frame that
// does not end with its end byte throws format_error.
void append_write_record(std::string& frame, std::string_view record);

// Read request payload "R<table>;<first>;<count>;", the count left out when negative.
std::string read_request_payload(int table, int first, int count);

// Write record "W<table>;<record>;" followed by fields (already ';'-terminated).
std::string write_record_payload(int table, int record, std::string_view fields);

struct record_scan {
    std::size_t length = 0;  // bytes of the record, up to but not including its end mark
    bool terminated = false; // false: no end mark before the end of the data
};

// The record that starts at bytes[0]: it ends at the first 0x80 not followed by another
// 0x80 (a 0x80 that is the last byte of the data also counts as an end mark). Without an
// end mark it ends at the end of the data. Never reads past bytes.
record_scan record_length(std::string_view bytes);

// The number of ';' bytes of the record that starts at bytes[0], up to its end mark or the
// end of the data.
int count_separators(std::string_view bytes);

} // namespace kaltrix
