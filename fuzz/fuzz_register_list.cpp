// The register list of --devices against arbitrary bytes: a list is taken or refused with a
// usage_error naming its line, never anything else, and every register taken is a trimmed
// identifier of at most nine code page 1251 bytes without control characters, named once,
// on the line it stands on.
//
// Input: byte 0's low bit says whether the registers name files; the rest is the list.
#include "cli/cli.h"
#include "cli/fleet.h"
#include "text/cp1251.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool names_files = (data[0] & 1) != 0;
    const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const auto registers = kaltrix::cli::parse_register_list(list, "list", names_files);
        check(!registers.empty(), "a list taken names a register");
        std::set<std::string> seen;
        int line = 0;
        for (const auto& r : registers) {
            check(r.line > line, "registers come in line order");
            line = r.line;
            check(!r.identifier.empty() && r.identifier.size() <= 9, "an identifier fits");
            check(kaltrix::cp1251_to_utf8(r.identifier) == r.name, "the name is the identifier");
            for (const char c : r.identifier) {
                check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "no control byte");
            }
            check(r.name.front() != ' ' && r.name.back() != ' ' && r.name.front() != '#',
                  "trimmed, no comment");
            check(!names_files || r.name.find('/') == std::string::npos, "a file name");
            check(seen.insert(r.identifier).second, "each register once");
        }
    } catch (const kaltrix::cli::usage_error& e) {
        check(std::string_view(e.what()).starts_with("list"), "a refusal names the list");
    }
    return 0;
}
