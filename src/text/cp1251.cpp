#include "text/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace kaltrix {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Unicode for the bytes 0x80 ... 0xFF; the lower half is ASCII. 0x98 has no character.
constexpr std::array<char32_t, 128> upper_half = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

struct reverse_entry {
    char32_t code_point;
    unsigned char byte;
};

// The upper half sorted by code point, for the way back. 0x98 is left out, so that
// U+FFFD falls through to '?' like every other character outside the code page.
constexpr std::array<reverse_entry, 127> make_reverse() {
    std::array<reverse_entry, 127> table{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < upper_half.size(); ++i) {
        if (upper_half[i] != replacement) {
            table[n++] = {upper_half[i], static_cast<unsigned char>(0x80 + i)};
        }
    }
    std::sort(table.begin(), table.end(), [](const reverse_entry& a, const reverse_entry& b) {
        return a.code_point < b.code_point;
    });
    return table;
}

constexpr std::array<reverse_entry, 127> reverse = make_reverse();

// The byte of a code point, or -1 when the code page has none.
int byte_of(char32_t code_point) {
    if (code_point < 0x80) {
        return static_cast<int>(code_point);
    }
    const auto it =
        std::lower_bound(reverse.begin(), reverse.end(), code_point,
                         [](const reverse_entry& e, char32_t c) { return e.code_point < c; });
    if (it != reverse.end() && it->code_point == code_point) {
        return it->byte;
    }
    return -1;
}

char to_byte(char32_t code_point) {
    const int byte = byte_of(code_point);
    return byte < 0 ? '?' : static_cast<char>(byte);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one character at text[pos] and advances pos. A malformed sequence gives U+FFFD
// and consumes its longest valid beginning (at least one byte), so each broken sequence
// becomes exactly one '?'; malformed, when given, tells it from a real U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos, bool* malformed = nullptr) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    bool ignored = false;
    bool& broken = malformed != nullptr ? *malformed : ignored;
    broken = true;
    int extra = 0;
    char32_t c = 0;
    // Bounds of the second byte exclude overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0Fu;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07u;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return replacement;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size()) {
            return replacement;
        }
        const auto b = static_cast<unsigned char>(text[pos]);
        if (i == 0 ? (b < low || b > high) : !is_continuation(b)) {
            return replacement;
        }
        c = (c << 6) | (b & 0x3Fu);
        ++pos;
    }
    broken = false;
    return c;
}

// Whether the text is valid UTF-8 and holds a multi-byte sequence: one walk, no copy.
bool is_multibyte_utf8(std::string_view text) {
    bool multibyte = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        bool malformed = false;
        next_code_point(text, pos, &malformed);
        if (malformed) {
            return false;
        }
        multibyte = true;
    }
    return multibyte;
}

} // namespace

std::string cp1251_to_utf8(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char ch : cp1251) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            append_utf8(out, upper_half[b - 0x80u]);
        }
    }
    return out;
}

std::string utf8_to_cp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        out += to_byte(next_code_point(utf8, pos));
    }
    return out;
}

file_text_decoding decode_file_text(std::string& bytes) {
    file_text_decoding result;
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    const bool marked = std::string_view(bytes).substr(0, mark.size()) == mark;
    const std::size_t begin = marked ? mark.size() : 0;
    if (!marked && !is_multibyte_utf8(bytes)) {
        return result; // code page 1251, as the table files always were
    }
    result.encoding = text_encoding::utf8;
    result.byte_order_mark = marked;
    // Checked whole before a byte changes, so that a refused file is left as it came.
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t pos = begin; pos < bytes.size();) {
        ++column;
        bool malformed = false;
        const char32_t c = next_code_point(bytes, pos, &malformed);
        if (malformed || byte_of(c) < 0) {
            result.bad_line = line;
            result.bad_column = column;
            result.bad_character = malformed ? replacement : c;
            result.malformed = malformed;
            return result;
        }
        if (c == U'\n') {
            ++line;
            column = 0;
        }
    }
    // Each character becomes one byte, never more than it took: written over the text itself.
    std::size_t out = 0;
    for (std::size_t pos = begin; pos < bytes.size();) {
        bytes[out++] = static_cast<char>(byte_of(next_code_point(bytes, pos)));
    }
    bytes.resize(out);
    return result;
}

std::string code_point_name(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

} // namespace kaltrix
