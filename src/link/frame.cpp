/*
 * Builds frames and scans bytes for records. The payload functions write the text of a read
 * request or a record, build_frame wraps a payload in start byte, length, marker and end byte, and
 * more records can then be appended to the finished frame.
 */
#include "link/frame.h"

#include "base/errors.h"

namespace kaltrix {

// Seven bits per byte, low part first, each with the top bit set: 300 becomes 0xAC 0x82.
void encode_length(char* target, int length) {
    // A length without a code would go out silently wrong; refuse it instead.
    if (length < 0 || length > max_frame_length) {
        throw format_error("frame length " + std::to_string(length) + " out of range");
    }
    const auto l = static_cast<unsigned>(length);
    target[0] = static_cast<char>(0x80u | (l & 0x7Fu));
    target[1] = static_cast<char>(0x80u | ((l >> 7) & 0x7Fu));
}

int decode_length(std::string_view frame) {
    // The length sits in bytes 1 and 2, after the start byte; fewer than three bytes give -1.
    if (frame.size() < 3) {
        return -1;
    }
    const auto low = static_cast<unsigned char>(frame[1]) & 0x7Fu;
    const auto high = static_cast<unsigned char>(frame[2]) & 0x7Fu;
    return static_cast<int>((high << 7) | low);
}

std::string build_frame(std::string_view payload) {
    if (payload.size() > static_cast<std::size_t>(max_frame_length - frame_overhead)) {
        throw format_error("payload of " + std::to_string(payload.size()) + " bytes too long");
    }
    std::string frame;
    frame.reserve(payload.size() + frame_overhead);
    frame += frame_start;
    frame.append(2, '\0');
    // The length counts the whole frame, overhead included, and overwrites the two zero bytes.
    encode_length(frame.data() + 1, static_cast<int>(payload.size()) + frame_overhead);
    frame += frame_marker;
    frame += payload;
    frame += frame_end;
    return frame;
}

void append_write_record(std::string& frame, std::string_view record) {
    if (frame.size() < payload_offset + 1 || frame.back() != frame_end) {
        throw format_error("no finished frame to append a record to");
    }
    // The old end byte becomes the mark between the records.
    frame.back() = record_mark;
    frame += record;
    frame += frame_end;
}

std::string read_request_payload(int table, int first, int count) {
    std::string payload = "R" + std::to_string(table) + ";" + std::to_string(first) + ";";
    // A negative count leaves its field empty: R5;1;; instead of R5;1;10;.
    if (count >= 0) {
        payload += std::to_string(count);
    }
    payload += ';';
    return payload;
}

std::string write_record_payload(int table, int record, std::string_view fields) {
    std::string payload = "W" + std::to_string(table) + ";" + std::to_string(record) + ";";
    payload += fields;
    return payload;
}

record_scan record_length(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // In a run of marks only the last one ends the record; the earlier ones count towards its
        // length.
        if (bytes[i] == record_mark && (i + 1 == bytes.size() || bytes[i + 1] != record_mark)) {
            return {i, true};
        }
    }
    return {bytes.size(), false};
}

int count_separators(std::string_view bytes) {
    // Separators past the end of the first record are not counted.
    const record_scan scan = record_length(bytes);
    int count = 0;
    for (std::size_t i = 0; i < scan.length; ++i) {
        if (bytes[i] == ';') {
            ++count;
        }
    }
    return count;
}

} // namespace kaltrix
