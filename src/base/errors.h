#pragma once
// The project's own failures. Each is caught at an operation's boundary, which shows the
// operation's message and restores the window. Any other exception (out of memory, a broken
// invariant) is not one of these and goes on to the application's top-level handler.
#include <stdexcept>
#include <string>

namespace kaltrix {

// The base of the project's failures; what() is the text shown when a boundary shows it.
class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The channel's I/O error: the relay server cannot be resolved or reached, a socket call
// failed, or the peer closed the connection while an answer was due. The transfers treat it as
// a lost connection.
class link_error : public error {
public:
    using error::error;
};

// A number field that holds no number: what() is "«<text>» — не целое число" (code page
// 1251, like the text). Not a link_error: a bad field is no lost connection.
class conversion_error : public error {
public:
    explicit conversion_error(const std::string& text);
};

// Data that the register's formats have no room for: a frame length without a code, a
// payload too long for a frame, a record appended to no finished frame, a logo of more dots
// than any register holds.
class format_error : public error {
public:
    using error::error;
};

// The platform's string-to-integer conversion: an optional sign and decimal digits, within
// 32 bits; anything else (an empty text included) throws conversion_error.
int to_int(const std::string& text);

// The C library's text for errno value `error` in UTF-8: its Russian one where it has a
// Russian locale (ru_RU.UTF-8) and the text, else strerror's as it is.
std::string system_reason_in_russian(int error);

} // namespace kaltrix
