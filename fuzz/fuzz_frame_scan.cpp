// Walks arbitrary bytes as a read answer, record by record, the way the reader does, and
// checks that the scans stay inside the data and agree with each other.
#include "link/frame.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_support::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that any read past the received bytes is caught by ASan.
    const std::vector<char> answer(data, data + size);
    const std::string_view bytes(answer.data(), answer.size());

    const int length = kaltrix::decode_length(bytes);
    if (size < 3) {
        check(length == -1);
    } else {
        check(length >= 0 && length <= kaltrix::max_frame_length);
        char code[2];
        kaltrix::encode_length(code, length);
        check(((code[0] ^ bytes[1]) & 0x7F) == 0 && ((code[1] ^ bytes[2]) & 0x7F) == 0);
    }

    if (size < kaltrix::payload_offset) {
        return 0;
    }
    std::string_view rest = bytes.substr(kaltrix::payload_offset);
    while (!rest.empty() && rest.front() != kaltrix::frame_end) {
        const kaltrix::record_scan scan = kaltrix::record_length(rest);
        const int separators = kaltrix::count_separators(rest);
        check(scan.length <= rest.size());
        const std::string_view record = rest.substr(0, scan.length);
        check(separators == static_cast<int>(std::count(record.begin(), record.end(), ';')));
        if (!scan.terminated) {
            check(scan.length == rest.size());
            break;
        }
        // The end mark is a 0x80 with no 0x80 after it within the data.
        check(scan.length < rest.size() && rest[scan.length] == kaltrix::record_mark);
        check(scan.length + 1 == rest.size() || rest[scan.length + 1] != kaltrix::record_mark);
        // No earlier end mark was passed over.
        for (std::size_t i = 0; i + 1 < scan.length; ++i) {
            check(record[i] != kaltrix::record_mark || record[i + 1] == kaltrix::record_mark);
        }
        rest.remove_prefix(scan.length + 1);
    }

    // A write frame built from the payload keeps its records apart and its length right.
    if (size - kaltrix::payload_offset <=
        static_cast<std::size_t>(kaltrix::max_frame_length - kaltrix::frame_overhead)) {
        const std::string_view payload = bytes.substr(kaltrix::payload_offset);
        std::string frame = kaltrix::build_frame(payload);
        check(kaltrix::decode_length(frame) == static_cast<int>(frame.size()));
        check(frame.front() == kaltrix::frame_start && frame.back() == kaltrix::frame_end);
        const std::string_view second = payload.substr(0, payload.size() / 2);
        kaltrix::append_write_record(frame, second);
        check(frame.size() == payload.size() + second.size() + 6);
        check(frame[kaltrix::payload_offset + payload.size()] == kaltrix::record_mark);
        check(frame.back() == kaltrix::frame_end);
    }
    return 0;
}
