#pragma once
#include <stdexcept>
#include <string>

namespace kaltrix {

// The one exception type of the core: socket failures, conversion errors and the like,
// caught at an operation's boundary, which shows the operation's own message.
class link_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number field that holds no number: what() is "'<text>' is not a valid integer value"
// (code page 1251, like the text).
class conversion_error : public link_error {
public:
    explicit conversion_error(const std::string& text)
        : link_error("'" + text + "' is not a valid integer value") {}
};

// The platform's string-to-integer conversion: an optional sign and decimal digits, within
// 32 bits; anything else (an empty text included) throws conversion_error.
int to_int(const std::string& text);

} // namespace kaltrix
