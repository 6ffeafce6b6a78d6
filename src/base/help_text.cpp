/*
 * Works out how wide help may be and breaks its text at blanks; wrapped() measures words with
 * columns_of, so Cyrillic wraps by letters and not by bytes.
 */
#include "base/help_text.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kaltrix {

std::size_t help_width(int fd) {
    winsize size{};
    if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) {
        return size.ws_col;
    }
    return 80;
}

std::size_t columns_of(std::string_view text) {
    // A UTF-8 character has exactly one byte that is not of the form 10xxxxxx, so counting those
    // gives 2 for the four bytes of "да".
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string wrapped(std::string_view text, std::size_t width, std::size_t indent,
                    std::size_t start) {
    std::string result;
    std::size_t column = start;
    bool line_empty = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) {
            continue;
        }
        const std::size_t length = columns_of(word);
        // At width 5, "ab cd" just fits (2 + 1 + 2 = 5). The first word of a line is never moved,
        // however long.
        if (!line_empty && column + 1 + length > width) {
            result += '\n';
            result.append(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            result += ' ';
            ++column;
        }
        result += word;
        column += length;
        line_empty = false;
    }
    return result;
}

} // namespace kaltrix
