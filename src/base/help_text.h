#pragma once
// Help laid out for where it goes: the width to wrap to, and text wrapped at its blanks,
// counted in characters (UTF-8), not bytes, since help holds Russian words.
//     out << wrapped(description, help_width(STDOUT_FILENO), 26, 26);
#include <cstddef>
#include <string>
#include <string_view>

namespace kaltrix {

// The terminal's width when fd is a terminal at least 40 columns wide; 80 otherwise (a file,
// a pipe, a terminal that tells no size).
std::size_t help_width(int fd);

// The characters of UTF-8 text.
std::size_t columns_of(std::string_view text);

// text wrapped at blanks into lines of at most width columns (a longer word has a line of its
// own), each but the first indented by indent blanks; the first continues a line that holds
// start columns already.
std::string wrapped(std::string_view text, std::size_t width, std::size_t indent,
                    std::size_t start);

} // namespace kaltrix
