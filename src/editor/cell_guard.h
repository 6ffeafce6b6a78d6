#pragma once
// What a cell may hold so that a register record carries it as it is: the register's fields
// end at ";", gathered records are joined by 0x80 and files end lines at line breaks, so a
// cell holding one of them would shift every later field of its record. The number columns'
// texts are checked too, since the register reads them as numbers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

class t;

// A code page 1251 byte a cell may hold: not ";", CR, LF, 0x80 (the record joiner), 0x98
// (no character of the code page), DEL or another control character but Tab.
bool cell_byte_carried(char byte);

// The position of the first byte of cell that no register record carries; npos for none.
std::size_t refused_byte(std::string_view cell);
inline bool cell_carried(std::string_view cell) {
    return refused_byte(cell) == std::string_view::npos;
}

// UTF-8 text (typed, pasted, from a CSV file) as a cell: its code page 1251 bytes, or nullopt
// when a character has no code page 1251 form or is refused above.
std::optional<std::string> cell_from_utf8(std::string_view utf8);

// Whether the register reads text as a number: an optional sign, digits, and an optional
// decimal point followed by digits; at least one digit. An empty cell passes (it is sent
// empty, as a read gives it).
bool register_number_text(std::string_view text);

// A column (from 0) the catalogue marks as a number: its flag cell is not "1".
bool number_column(const t& table, std::int32_t column);

// A cell whose text no register reads as its column asks for.
inline bool number_misfit(const t& table, std::int32_t column, std::string_view text) {
    return number_column(table, column) && !register_number_text(text);
}

} // namespace kaltrix
