#include "base/errors.h"

#include <cstdint>
#include <limits>

namespace kaltrix {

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
