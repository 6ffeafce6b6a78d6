/*
 * Decides which texts a grid cell may hold: byte by byte for the record format, and as a number
 * where the column asks for one. The UTF-8 conversion relies on the byte scan, so a converted text
 * passes only if its bytes do. No state is kept between calls.
 */
#include "editor/cell_guard.h"

#include "tables/table.h"
#include "text/cp1251.h"

#include <algorithm>

namespace kaltrix {

bool cell_byte_carried(char byte) {
    // A signed char would make bytes from 0x80 up negative, and they would fail the 0x20 test.
    const auto b = static_cast<unsigned char>(byte);
    if (b == '\t') {
        return true;
    }
    return b >= 0x20 && b != ';' && b != 0x7F && b != 0x80 && b != 0x98;
}

std::size_t refused_byte(std::string_view cell) {
    const auto at =
        std::find_if(cell.begin(), cell.end(), [](char c) { return !cell_byte_carried(c); });
    return at == cell.end() ? std::string_view::npos : static_cast<std::size_t>(at - cell.begin());
}

std::optional<std::string> cell_from_utf8(std::string_view utf8) {
    // Converting back and comparing lets a typed '?' through, as it survives the round trip.
    std::string cell = utf8_to_cp1251(utf8);
    // A character without a code page 1251 form came back as '?'.
    if (cp1251_to_utf8(cell) != utf8 || !cell_carried(cell)) {
        return std::nullopt;
    }
    return cell;
}

bool register_number_text(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        ++i;
    }
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i - from;
    };
    // "-.5" passes with whole 0 and fraction 1; "5." fails on its empty fraction, "-" on having no
    // digit.
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
        if (fraction == 0) {
            return false;
        }
    }
    return i == text.size() && whole + fraction > 0;
}

bool number_column(const t& table, std::int32_t column) {
    return column >= 0 && column < table.get_column_count() && table.get_flag(column) != "1";
}

} // namespace kaltrix
