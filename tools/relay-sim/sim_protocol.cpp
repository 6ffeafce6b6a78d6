/*
 * Implements the register's side of the frame protocol on bytes alone, without sockets or timers.
 * frame_reader collects received bytes and yields the payload of each complete frame.
 * answer_request() runs a payload against the register_store and builds the answer, and
 * answer_pieces() cuts that into the parts to send. Both take fault settings that change their
 * result; faults_for_frame() works out which settings hold for a frame of a given number, so its
 * result is what they should be given.
 */
#include "relay-sim/sim_protocol.h"

#include "link/frame.h"
#include "text/cp1251.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace kaltrix::sim {

namespace {

// The whole text has to be a number: empty text, trailing characters and overflow give nullopt. A
// minus sign passes, so callers check the range themselves.
std::optional<long long> parse_number(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Splits at ";"; a piece after the last ";" counts only when it is not empty.
std::vector<std::string_view> split_fields(std::string_view text) {
    // The fields are views into text and must not outlive it. "5;;7;" gives "5", "" and "7": the
    // empty field in the middle keeps its place, so later ones stay in their columns.
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t semi = text.find(';', from);
        if (semi == std::string_view::npos) {
            fields.push_back(text.substr(from));
            break;
        }
        fields.push_back(text.substr(from, semi - from));
        from = semi + 1;
    }
    return fields;
}

struct read_request {
    int table = 0;
    long long first = 0;
    long long count = 0;
};

// Expects a payload already known to start with R. "R0;1;5;" gives table 0, first 1 and count 5. A
// third part that is absent, empty or negative gives count 0, and parts after it are ignored.
std::optional<read_request> parse_read(std::string_view payload) {
    // R<table>;<first>;<count>;
    const std::vector<std::string_view> parts = split_fields(payload.substr(1));
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const auto table = parse_number(parts[0]);
    const auto first = parse_number(parts[1]);
    // The limits keep the table within int for the cast below, while first is passed on as a long
    // long with no limit of its own.
    if (!table || !first || *table < 0 || *table > 1000000) {
        return std::nullopt;
    }
    long long count = 0;
    if (parts.size() > 2 && !parts[2].empty()) {
        const auto c = parse_number(parts[2]);
        if (!c) {
            return std::nullopt;
        }
        count = *c < 0 ? 0 : *c;
    }
    return read_request{static_cast<int>(*table), *first, count};
}

// Parses one record without its end mark. "W0;7;101;Bread;" gives table 0, record 7 and the fields
// "101" and "Bread".
std::optional<record_write> parse_write(std::string_view record) {
    // W<table>;<record>;<fields>. A record too long to be read back in one answer is refused.
    if (record.empty() || record[0] != 'W' ||
        record.size() > static_cast<std::size_t>(max_answer_length - frame_overhead)) {
        return std::nullopt;
    }
    const std::size_t semi1 = record.find(';', 1);
    if (semi1 == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t semi2 = record.find(';', semi1 + 1);
    if (semi2 == std::string_view::npos) {
        return std::nullopt;
    }
    const auto table = parse_number(record.substr(1, semi1 - 1));
    const auto number = parse_number(record.substr(semi1 + 1, semi2 - semi1 - 1));
    if (!table || !number || *table < 0 || *table > 1000000 || *number < 1 || *number > 1000000) {
        return std::nullopt;
    }
    // A negative number of columns makes the record fail, so nothing is written to such a table.
    const int columns = register_columns(static_cast<int>(*table));
    if (columns < 0) {
        return std::nullopt;
    }
    record_write w{static_cast<int>(*table), static_cast<int>(*number), {}};
    for (std::string_view field : split_fields(record.substr(semi2 + 1))) {
        // Fields beyond the table's columns are dropped without failing the record, and a record
        // with fewer keeps just those it has.
        if (w.fields.size() >= static_cast<std::size_t>(columns)) {
            break;
        }
        w.fields.emplace_back(field);
    }
    return w;
}

// A record "<table>;<record>;<fields>" with its record number replaced by `number`.
std::string renumbered(const std::string& record, std::int64_t number) {
    // For "0;5;abc" and 105 the separators are at 1 and 3, and the result is "0;105;abc". Text
    // with fewer than two separators comes back unchanged.
    const std::size_t first = record.find(';');
    const std::size_t second = first == std::string::npos ? first : record.find(';', first + 1);
    if (second == std::string::npos) {
        return record;
    }
    return record.substr(0, first + 1) + std::to_string(number) + record.substr(second);
}

std::string frame_of(std::string_view payload) {
    return build_frame(payload);
}

} // namespace

std::string noise_bytes(std::uint32_t seed) {
    std::string bytes(garbage_length, '\0');
    // A state of 0 would stay 0 through every shift and xor and give nothing but zero bytes. Any
    // one seed gives the same bytes each time.
    std::uint32_t x = seed == 0 ? 1 : seed;
    for (char& c : bytes) {
        // xorshift32: cheap, repeatable noise
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFFU);
    }
    // Noise that happened to carry its own length would pass the client's check.
    if (decode_length(bytes) == garbage_length) {
        bytes[2] = static_cast<char>(bytes[2] ^ 0x01);
    }
    return bytes;
}

// With faults_from_frame at 3, frames 1 and 2 get the reduced copy and frame 3 is the first with
// the full settings. What the copy does not reset, such as cut_fields, applies from the start. A
// new fault that should wait for its frame needs a line in the list below.
fault_settings faults_for_frame(const fault_settings& faults, int frame) {
    if (frame >= faults.faults_from_frame) {
        return faults;
    }
    fault_settings before = faults;
    before.silent_after_ready = false;
    before.split_segments = 0;
    before.split_bytes = false;
    before.split_records = false;
    before.answer_delay_ms = 0;
    before.wrong_length = false;
    before.missing_end_mark = false;
    before.oversized_record = false;
    before.garbage = false;
    before.max_length_field = false;
    before.renumber = 0;
    before.bare_ok = false;
    before.counted_garbage = false;
    return before;
}

// Erases the bytes already used, then appends what fits. Bytes beyond room() are discarded and
// counted in dropped_. One call may complete several frames, so next_payload() has to be called
// until it gives nullopt.
void frame_reader::feed(std::string_view bytes) {
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    const std::size_t take = std::min(bytes.size(), room());
    buffer_.append(bytes.substr(0, take));
    dropped_ += bytes.size() - take;
}

// Skips bytes without erasing them, so views into buffer_ stay valid until feed() erases. An
// accepted frame moves start_ directly and is therefore not counted as dropped.
void frame_reader::drop(std::size_t n) {
    start_ += n;
    dropped_ += n;
}

// nullopt means that more bytes are needed. A start byte that turns out not to begin a frame is
// skipped alone, so the search can still find a real frame among the bytes right after it.
std::optional<std::string> frame_reader::next_payload() {
    for (;;) {
        const std::string_view data = std::string_view(buffer_).substr(start_);
        const std::size_t begin = data.find(frame_start);
        if (begin == std::string_view::npos) {
            drop(data.size());
            return std::nullopt;
        }
        drop(begin);
        const std::string_view frame = data.substr(begin);
        // The start byte and both length bytes must be there before the length can be read.
        if (frame.size() < 3) {
            return std::nullopt;
        }
        // Both length bytes need their top bit set, so a stray start byte followed by plain ASCII
        // is rejected at once and does not wait for a length that means nothing.
        const bool coded = (static_cast<unsigned char>(frame[1]) & 0x80U) != 0 &&
                           (static_cast<unsigned char>(frame[2]) & 0x80U) != 0;
        const int length = decode_length(frame);
        if (!coded || length < frame_overhead) {
            drop(1);
            continue;
        }
        const auto size = static_cast<std::size_t>(length);
        // An incomplete frame stays in the buffer, and the next call examines it again from its
        // start byte.
        if (frame.size() < size) {
            return std::nullopt;
        }
        if (frame[3] != frame_marker || frame[size - 1] != frame_end) {
            drop(1);
            continue;
        }
        // Copied out because the next feed() erases the bytes it was read from.
        std::string payload(frame.substr(payload_offset, size - frame_overhead));
        start_ += size;
        return payload;
    }
}

std::string build_read_answer(std::vector<std::string> records, const fault_settings& faults,
                              int* records_sent) {
    if (faults.oversized_record && !records.empty() &&
        records[0].size() < static_cast<std::size_t>(oversized_record_length)) {
        records[0].resize(static_cast<std::size_t>(oversized_record_length), 'X');
    }
    std::string payload;
    int sent = 0;
    const auto budget = static_cast<std::size_t>(max_answer_length - frame_overhead);
    for (const std::string& record : records) {
        // The extra byte is the mark after the record. Stopping at the first record that does not
        // fit, without trying shorter ones behind it, keeps the records sent a run without gaps.
        if (payload.size() + record.size() + 1 > budget) {
            break;
        }
        payload += record;
        payload += record_mark;
        ++sent;
    }
    if (faults.missing_end_mark && !payload.empty()) {
        // A payload that holds records ends with the mark of the last one, so removing one byte
        // removes exactly that mark.
        payload.pop_back();
    }
    if (records_sent != nullptr) {
        *records_sent = sent;
    }
    return frame_of(payload);
}

// The request is carried out first and the frame faults are applied at the end. A write is
// therefore stored even when its answer is replaced with noise, and the summary tells what was
// done, not what the client receives.
request_answer answer_request(register_store& store, const std::string& device,
                              std::string_view payload, const fault_settings& faults,
                              std::uint32_t noise) {
    request_answer answer;
    if (!payload.empty() && payload[0] == 'R') {
        answer.kind = request_kind::read;
        const std::optional<read_request> request = parse_read(payload);
        std::vector<std::string> records;
        if (request) {
            records = store.record_texts(device, request->table, request->first, request->count,
                                         max_answer_length - frame_overhead);
        }
        // The new numbers count up from the requested first record: "R0;1;3;" with renumber 10
        // gives 11, 12 and 13.
        if (faults.renumber != 0 && request) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                records[i] =
                    renumbered(records[i], std::int64_t{request->first} +
                                               static_cast<std::int64_t>(i) + faults.renumber);
            }
        }
        int sent = 0;
        // A malformed request arrives here with no records and is answered by a frame with an
        // empty payload.
        answer.frame = build_read_answer(std::move(records), faults, &sent);
        answer.summary = printable(payload) + " -> " + std::to_string(sent) + " record(s)";
        if (!request) {
            answer.summary += " (malformed)";
        }
    } else if (!payload.empty() && payload[0] == 'W') {
        answer.kind = request_kind::write;
        std::vector<record_write> writes;
        int ignored = 0;
        std::string_view rest = payload;
        while (!rest.empty()) {
            const record_scan scan = record_length(rest);
            std::optional<record_write> w = parse_write(rest.substr(0, scan.length));
            if (w && faults.cut_fields > 0) {
                // Cut before storing, so that a later read returns the shortened text: with a
                // limit of 4, "Bread" is stored as "Brea".
                for (std::string& field : w->fields) {
                    if (field.size() > static_cast<std::size_t>(faults.cut_fields)) {
                        field.resize(static_cast<std::size_t>(faults.cut_fields));
                    }
                }
            }
            if (w) {
                writes.push_back(std::move(*w));
            } else {
                ++ignored;
            }
            // Steps over the record and its mark, if it has one. min() keeps the step within the
            // text, since remove_prefix() past the end is undefined.
            rest.remove_prefix(std::min(rest.size(), scan.length + (scan.terminated ? 1 : 0)));
        }
        const int stored = store.write_records(device, writes);
        // Adds the records the store did not take to those that could not be parsed. The client
        // gets the same OK either way, and only the summary shows the difference.
        ignored += static_cast<int>(writes.size()) - stored;
        answer.frame = faults.bare_ok ? std::string("OK") : frame_of("OK");
        answer.summary = printable(payload) + " -> " + std::to_string(stored) + " stored";
        if (ignored > 0) {
            answer.summary += ", " + std::to_string(ignored) + " ignored";
        }
    } else {
        answer.frame = frame_of("");
        answer.summary = "unknown request " + printable(payload);
    }
    // The order decides when several of these are set: the maximum length overwrites the one too
    // high, noise replaces the whole frame, and counted noise replaces that in turn.
    if (faults.wrong_length) {
        encode_length(answer.frame.data() + 1, static_cast<int>(answer.frame.size()) + 1);
    }
    if (faults.max_length_field) {
        encode_length(answer.frame.data() + 1, max_frame_length);
    }
    if (faults.garbage) {
        answer.frame = noise_bytes(noise);
    }
    if (faults.counted_garbage) {
        // The size 7 is passed because the literal begins with a zero byte, at which a plain C
        // string would end.
        answer.frame = std::string("\x00\x07\x00\xFF\xFE\xFD\xFC", 7);
    }
    return answer;
}

// Joined in order, the pieces give the frame again. Splitting by bytes takes precedence over
// splitting by records, and that over a number of pieces.
std::vector<std::string> answer_pieces(std::string_view frame, const fault_settings& faults) {
    std::vector<std::string> pieces;
    // Takes n bytes off the front of frame. A length of 0 adds nothing, so no empty piece is
    // produced.
    const auto cut = [&](std::size_t n) {
        if (n > 0) {
            pieces.emplace_back(frame.substr(0, n));
            frame.remove_prefix(n);
        }
    };
    if (faults.split_bytes) {
        while (!frame.empty()) {
            cut(1);
        }
        return pieces;
    }
    if (faults.split_records) {
        cut(std::min(frame.size(), payload_offset));
        while (frame.size() > 1) {
            // The scan leaves out the frame's last byte, which goes out on its own at the end. A
            // last record without its mark ends the loop and is sent by the first cut after it.
            const record_scan scan = record_length(frame.substr(0, frame.size() - 1));
            if (!scan.terminated) {
                break;
            }
            cut(scan.length + 1);
        }
        cut(frame.empty() ? 0 : frame.size() - 1);
        cut(frame.size());
        return pieces;
    }
    const std::size_t count =
        faults.split_segments > 1
            ? std::min(static_cast<std::size_t>(faults.split_segments), frame.size())
            : 1;
    // Rounded up: 20 bytes in 3 pieces are cut as 7, 7 and 6. This can give fewer pieces than
    // asked for, as 10 bytes in 6 make five of 2. An empty frame can bring count to 0, which must
    // not reach the division.
    const std::size_t size = count > 0 ? (frame.size() + count - 1) / count : frame.size();
    while (!frame.empty()) {
        cut(std::min(size, frame.size()));
    }
    return pieces;
}

// max counts bytes of the input, not characters of the result, and dots show that something was
// cut off.
std::string printable(std::string_view bytes, std::size_t max) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Control characters would break up a line of output, and 0x98 has no character in code
        // page 1251. The escapes are plain ASCII, so a carriage return still reads \x0D after the
        // conversion to UTF-8.
        if (c < 0x20 || c == 0x7F || c == 0x80 || c == 0x98) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    std::string out = cp1251_to_utf8(text);
    if (bytes.size() > max) {
        out += "...";
    }
    return out;
}

} // namespace kaltrix::sim
