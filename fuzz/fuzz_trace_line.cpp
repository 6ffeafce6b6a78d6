// The trace line writer against arbitrary bytes: every line is one line of five
// tab-separated fields whatever the bytes hold, its count says how many bytes went, and its
// hex column gives them back byte for byte.
//
// Input: byte 0 chooses the direction (sent, received, an event), the rest is the bytes.
#include "link/trace.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using fuzz_support::check;

namespace {

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos) {
            return fields;
        }
        from = tab + 1;
    }
}

int hex_digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const kaltrix::trace_direction directions[] = {kaltrix::trace_direction::sent,
                                                   kaltrix::trace_direction::received,
                                                   kaltrix::trace_direction::event};
    const kaltrix::trace_direction direction = directions[data[0] % 3];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string line = kaltrix::trace_line(1234, direction, bytes);

    check(!line.empty() && line.back() == '\n', "a line ends with its LF");
    const std::string_view body(line.data(), line.size() - 1);
    check(body.find('\n') == std::string_view::npos && body.find('\r') == std::string_view::npos,
          "one line");
    const std::vector<std::string_view> fields = fields_of(body);
    check(fields.size() == 5, "five fields");
    check(fields[0] == "1234", "the time");
    check(fields[1].size() == 1 && fields[1][0] == static_cast<char>(direction), "the direction");
    if (direction == kaltrix::trace_direction::event) {
        check(fields[2] == "0" && fields[3].empty(), "an event has no bytes");
        return 0;
    }
    check(fields[2] == std::to_string(bytes.size()), "the count");
    // "01 8D 80": the bytes again.
    const std::string_view hex = fields[3];
    check(hex.size() == (bytes.empty() ? 0 : bytes.size() * 3 - 1), "the hex column's length");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_digit(hex[i * 3]);
        const int low = hex_digit(hex[i * 3 + 1]);
        check(high >= 0 && low >= 0, "hex digits");
        check(static_cast<unsigned char>(bytes[i]) == high * 16 + low, "the bytes as hex");
        check(i + 1 == bytes.size() || hex[i * 3 + 2] == ' ', "a blank between bytes");
    }
    return 0;
}
