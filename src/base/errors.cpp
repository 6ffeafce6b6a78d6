#include "base/errors.h"

#include "text/cp1251.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string.h>

namespace kaltrix {

conversion_error::conversion_error(const std::string& text)
    : error(cp("«") + text + cp("» — не целое число")) {}

std::string system_reason_in_russian(int error) {
    // Made once and kept. Its character type is UTF-8 too, or the text comes transliterated.
    static const locale_t russian =
        ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", locale_t{});
    if (russian != locale_t{}) {
        return ::strerror_l(error, russian);
    }
    return std::strerror(error);
}

int to_int(const std::string& text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) {
        throw conversion_error(text);
    }
    // Accumulate the magnitude in 64 bits; stop as soon as it can no longer fit.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            throw conversion_error(text);
        }
        value = value * 10 + (c - '0');
        if (value > limit) {
            throw conversion_error(text);
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int>::max()) {
        throw conversion_error(text);
    }
    return static_cast<int>(value);
}

} // namespace kaltrix
