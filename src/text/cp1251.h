#pragma once
// Code page 1251 <-> UTF-8. Every table value, wire byte and file byte of the program is
// code page 1251 held in std::string; this is the one place that converts.
#include <cstddef>
#include <string>
#include <string_view>

namespace kaltrix {

// Each byte becomes its Unicode character in UTF-8. Total: every byte value has a meaning
// (0x98, unassigned in the code page, maps to U+FFFD).
std::string cp1251_to_utf8(std::string_view cp1251);

// Characters without a code page 1251 form, and malformed UTF-8, become '?'.
std::string utf8_to_cp1251(std::string_view utf8);

// How the text of a file was written, as decode_file_text found it.
enum class text_encoding { cp1251, utf8 };

struct file_text_decoding {
    text_encoding encoding = text_encoding::cp1251;
    bool byte_order_mark = false; // a UTF-8 one stood in front and was dropped
    // A character that cannot become code page 1251: 0 when there is none, otherwise its line
    // and column (from 1, the column counted in characters), and the character itself
    // (U+FFFD for a sequence that is no UTF-8 in a file that starts with the mark).
    std::size_t bad_line = 0;
    std::size_t bad_column = 0;
    char32_t bad_character = 0;
    bool malformed = false; // the bad character is a broken sequence, not a character

    bool ok() const { return bad_line == 0; }
};

// A file's text made code page 1251, in place. UTF-8 when it starts with the UTF-8 byte order
// mark (dropped) or when it is valid UTF-8 holding at least one multi-byte sequence; code
// page 1251 otherwise, left as it is. Plain ASCII reads the same either way. A UTF-8 text
// holding a character without a code page 1251 byte is refused: the result names it, and
// the bytes are left as they were. Never longer than the input, so no memory is taken.
file_text_decoding decode_file_text(std::string& bytes);

// "U+2603": how the messages name a character.
std::string code_point_name(char32_t c);

// For UTF-8 literals in our source (messages, catalogue texts): converted once, at the call.
inline std::string cp(std::string_view utf8) {
    return utf8_to_cp1251(utf8);
}

} // namespace kaltrix
