// The simulator's request parser over any payload a frame may carry: the answer is always a
// well-formed frame of at most 1600 bytes, a read answer holds consecutive records exactly as
// the register holds them (as many as were asked for, or as many as fit), and a record
// written reads back as written.
//
// Input layout:
//   byte 0      bit 0: the register holds the sample data set; bits 1-3: the content fault
//               (0 none, 1 wrong length, 2 no end mark, 3 oversized record, 4 garbage, more:
//               none); bit 4: a write built from the rest, then read back
//   the rest    the payload; or, for a built write: the table (one byte, by catalogue
//               entry), the record (two bytes, little-endian, 0 ... record count + 1), then
//               the fields, ";"-separated, records of them joined by 0x80 (at most three,
//               for consecutive records)
#include "link/frame.h"
#include "relay-sim/fault_settings.h"
#include "relay-sim/register_store.h"
#include "relay-sim/sim_protocol.h"
#include "tables/catalogue.h"

#include "fuzz_check.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kaltrix;

using fuzz_support::check;

constexpr const char* device = "FUZZ";
constexpr std::size_t budget = sim::max_answer_length - frame_overhead;

// The registers, built once: one empty, one with the sample data set; a write goes to a copy.
sim::register_store& store_of(bool sample) {
    static sim::register_store empty;
    static sim::register_store filled;
    static const bool made = [] {
        empty.add_device(device, false);
        filled.add_device(device, true);
        return true;
    }();
    (void)made;
    return sample ? filled : empty;
}

// "<table>;<record>;<field>;...;" as the register holds the record.
std::optional<std::string> record_text(const sim::register_store& store, int table, int record) {
    const auto fields = store.read_record(device, table, record);
    if (!fields) {
        return std::nullopt;
    }
    std::string text = std::to_string(table) + ";" + std::to_string(record) + ";";
    for (const std::string& f : *fields) {
        text += f + ";";
    }
    return text;
}

std::optional<long long> number_at(std::string_view& s) {
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr == s.data() || ptr == s.data() + s.size() || *ptr != ';') {
        return std::nullopt;
    }
    s.remove_prefix(static_cast<std::size_t>(ptr - s.data()) + 1);
    return value;
}

// A frame as build_frame makes one: its payload.
std::string_view payload_of(std::string_view frame) {
    check(frame.size() >= static_cast<std::size_t>(frame_overhead) &&
              frame.size() <= static_cast<std::size_t>(sim::max_answer_length),
          "an answer of 5 ... 1600 bytes");
    check(frame.front() == frame_start && frame[3] == frame_marker && frame.back() == frame_end,
          "an answer framed");
    check(decode_length(frame) == static_cast<int>(frame.size()), "an answer's length right");
    return frame.substr(payload_offset, frame.size() - frame_overhead);
}

// A read answer's records: each one the register's record, the next record number after the
// one before, each ending in 0x80 (the last one may lack it when told so). Returns the table,
// first record and count found.
struct records_found {
    int table = -1;
    long long first = 0;
    int count = 0;
};

records_found check_records(const sim::register_store& store, std::string_view payload,
                            bool last_unmarked) {
    records_found found;
    std::string_view rest = payload;
    while (!rest.empty()) {
        std::string_view head = rest;
        const auto table = number_at(head);
        const auto record = number_at(head);
        check(table && record, "a record starts with its table and number");
        if (found.count == 0) {
            found.table = static_cast<int>(*table);
            found.first = *record;
        }
        check(*table == found.table && *record == found.first + found.count,
              "records of one table, one after the other");
        const auto text = record_text(store, found.table, static_cast<int>(*record));
        check(text.has_value(), "a record the register has");
        check(rest.starts_with(*text), "the record as the register holds it");
        rest.remove_prefix(text->size());
        ++found.count;
        if (rest.empty()) {
            check(last_unmarked, "every record ends with its mark");
            break;
        }
        check(rest.front() == record_mark, "a record ends with its mark");
        rest.remove_prefix(1);
        if (rest.empty()) {
            check(!last_unmarked, "the last mark left out when told so");
        }
    }
    return found;
}

// "R<table>;<first>;<count>;" written the plain way (digits only, the count may be empty).
struct plain_read {
    long long table;
    long long first;
    long long count;
};

std::optional<plain_read> plain_read_request(std::string_view payload) {
    if (payload.empty() || payload.front() != 'R' || payload.size() > 40 ||
        payload.find_first_not_of("0123456789;", 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = payload.substr(1);
    const auto table = number_at(rest);
    const auto first = number_at(rest);
    if (!table || !first || rest.empty() || rest.back() != ';') {
        return std::nullopt;
    }
    rest.remove_suffix(1);
    long long count = 0;
    if (!rest.empty()) {
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
        if (ec != std::errc() || ptr != rest.data() + rest.size()) {
            return std::nullopt;
        }
    }
    return plain_read{*table, *first, count};
}

void run_payload(std::uint8_t flags, std::string_view payload) {
    const sim::register_store& store = store_of((flags & 1) != 0);
    sim::fault_settings faults;
    switch ((flags >> 1) & 7) {
    case 1:
        faults.wrong_length = true;
        break;
    case 2:
        faults.missing_end_mark = true;
        break;
    case 3:
        faults.oversized_record = true;
        break;
    case 4:
        faults.garbage = true;
        break;
    default:
        break;
    }
    const sim::request_kind kind = payload.starts_with('R')   ? sim::request_kind::read
                                   : payload.starts_with('W') ? sim::request_kind::write
                                                              : sim::request_kind::other;
    // Reads leave the register as it was; a write goes to a register of its own.
    std::unique_ptr<sim::register_store> scratch;
    if (kind == sim::request_kind::write) {
        scratch = std::make_unique<sim::register_store>();
        scratch->add_device(device, (flags & 1) != 0);
    }
    const sim::request_answer answer =
        sim::answer_request(scratch ? *scratch : store_of((flags & 1) != 0), device, payload,
                            faults, static_cast<std::uint32_t>(flags));
    check(answer.kind == kind, "the request's kind from its first byte");
    if (faults.garbage) {
        check(answer.frame.size() == static_cast<std::size_t>(sim::garbage_length) &&
                  decode_length(answer.frame) != sim::garbage_length,
              "noise of its length that gives another");
        return;
    }
    std::string frame = answer.frame;
    if (faults.wrong_length) {
        check(decode_length(frame) == static_cast<int>(frame.size()) + 1, "a length one too high");
        encode_length(frame.data() + 1, static_cast<int>(frame.size()));
    }
    const std::string_view body = payload_of(frame);
    if (kind == sim::request_kind::write) {
        check(body == "OK", "a write is answered OK");
        return;
    }
    if (kind == sim::request_kind::other) {
        check(body.empty(), "an unknown request gets an empty answer");
        return;
    }
    if (faults.oversized_record) {
        // The first record padded with "X" to 600 bytes: the register's record, then padding.
        if (!body.empty()) {
            std::string_view head = body;
            const auto table = number_at(head);
            const auto record = number_at(head);
            check(table && record, "a padded record starts with its table and number");
            const auto text =
                record_text(store, static_cast<int>(*table), static_cast<int>(*record));
            check(text && body.starts_with(*text), "a padded record is the register's");
        }
        return;
    }
    const records_found found = check_records(store, body, faults.missing_end_mark);
    if (const auto request = plain_read_request(payload)) {
        if (found.count > 0) {
            check(found.table == request->table && found.first == std::max(request->first, 1LL),
                  "the records asked for, from the first asked for");
        }
        // Records first ... first + count, of those the table has.
        const long long from = std::max(request->first, 1LL);
        long long to = 0;
        if (__builtin_add_overflow(request->first, request->count, &to)) {
            to = std::numeric_limits<long long>::max();
        }
        check(found.count <= std::max(to - from + 1, 0LL), "no more records than asked for");
        // Fewer than asked: the table ended, or the next one would not fit.
        const long long next = from + found.count;
        if (next <= to && request->table <= 1000000 && next <= 1000000) {
            const auto text =
                record_text(store, static_cast<int>(request->table), static_cast<int>(next));
            const std::size_t used = body.size() + (faults.missing_end_mark ? 1 : 0);
            check(!text || used + text->size() + 1 > budget, "a record left out did not fit");
        }
    }
}

// A write built from the input, then read back from the register.
void run_write_back(std::string_view input) {
    const auto& entries = catalogue_entries();
    if (input.size() < 3) {
        return;
    }
    const int table = entries[static_cast<unsigned char>(input[0]) % entries.size()].table_number;
    static const catalogue tables;
    const t* listed = tables.find_number(table);
    const int records = listed != nullptr ? listed->get_record_count() : -1;
    const int columns = sim::register_columns(table);
    check(records > 0 && columns > 0, "every catalogue table in the register");
    const int first =
        (static_cast<unsigned char>(input[1]) | (static_cast<unsigned char>(input[2]) << 8)) %
        (records + 2);
    input.remove_prefix(3);

    std::vector<std::vector<std::string>> rows;
    std::string payload;
    while (rows.size() < 3) {
        const std::size_t mark = input.find(record_mark);
        const std::string_view part = input.substr(0, mark);
        std::vector<std::string>& fields = rows.emplace_back();
        std::string_view p = part;
        while (!p.empty()) {
            const std::size_t semi = p.find(';');
            fields.emplace_back(p.substr(0, semi));
            p.remove_prefix(semi == std::string_view::npos ? p.size() : semi + 1);
        }
        if (!payload.empty()) {
            payload += record_mark;
        }
        const int record = first + static_cast<int>(rows.size()) - 1;
        payload += "W" + std::to_string(table) + ";" + std::to_string(record) + ";";
        for (const std::string& f : fields) {
            payload += f + ";";
        }
        if (mark == std::string_view::npos) {
            break;
        }
        input.remove_prefix(mark + 1);
    }

    sim::register_store store;
    store.add_device(device, false);
    const sim::request_answer answer = sim::answer_request(store, device, payload, {});
    check(payload_of(answer.frame) == "OK", "a write is answered OK");

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int record = first + static_cast<int>(i);
        const std::string written =
            "W" + std::to_string(table) + ";" + std::to_string(record) + ";";
        std::size_t size = written.size();
        for (const std::string& f : rows[i]) {
            size += f.size() + 1;
        }
        const auto now = store.read_record(device, table, record);
        if (record < 1 || record > records) {
            check(!now.has_value(), "no record outside the table");
            continue;
        }
        check(now.has_value() && now->size() == static_cast<std::size_t>(columns),
              "a record of the table's columns");
        // A record too long to be read back in one answer is not stored.
        const std::size_t stored = size <= budget ? std::min(rows[i].size(), now->size()) : 0;
        for (std::size_t c = 0; c < stored; ++c) {
            check((*now)[c] == rows[i][c], "a field written reads back");
        }
        const auto blank = store_of(false).read_record(device, table, record);
        for (std::size_t c = stored; c < now->size(); ++c) {
            check((*now)[c] == (*blank)[c], "a field not written reads as never written");
        }
        // And through a read request, when it fits an answer.
        const sim::request_answer back =
            sim::answer_request(store, device, read_request_payload(table, record, 0), {});
        const std::string_view body = payload_of(back.frame);
        const auto text = record_text(store, table, record);
        check(body.empty() ? text->size() + 1 > budget : body == *text + record_mark,
              "the record read back as stored");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // An exact copy, so that any read past the payload is caught by ASan.
    const std::vector<char> bytes(data + 1, data + size);
    const std::string_view rest(bytes.data(), bytes.size());
    if ((data[0] & 0x10) != 0) {
        run_write_back(rest);
    } else {
        run_payload(data[0], rest);
    }
    return 0;
}
