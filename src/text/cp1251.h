#pragma once
// Code page 1251 <-> UTF-8. Every table value, wire byte and file byte of the program is
// code page 1251 held in std::string; this is the one place that converts.
#include <string>
#include <string_view>

namespace kaltrix {

// Each byte becomes its Unicode character in UTF-8. Total: every byte value has a meaning
// (0x98, unassigned in the code page, maps to U+FFFD).
std::string cp1251_to_utf8(std::string_view cp1251);

// Characters without a code page 1251 form, and malformed UTF-8, become '?'.
std::string utf8_to_cp1251(std::string_view utf8);

// For UTF-8 literals in our source (messages, catalogue texts): converted once, at the call.
inline std::string cp(std::string_view utf8) {
    return utf8_to_cp1251(utf8);
}

} // namespace kaltrix
