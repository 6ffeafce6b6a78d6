/*
 * Stores a command's declared options and looks up the values given for them, with small helpers
 * for reading and showing words of the command line. The declaring calls return the object itself,
 * so a command chains them; both value and flag go through add, which appends in declaration order
 * and does not look for duplicates. The declarations hold string views, not copies, so the texts
 * passed in must outlive the object, as string literals do.
 */
#include "cli/invocation.h"

#include "cli/texts.h"
#include "text/cp1251.h"

#include <algorithm>
#include <charconv>

namespace kaltrix::cli {

std::string invocation::option(std::string_view name, std::string_view fallback) const {
    // The map's transparent comparison lets a string_view be looked up without building a string.
    // A flag that was given yields "", the same as the default fallback, so its presence has to be
    // tested in options itself.
    auto it = options.find(name);
    return it == options.end() ? std::string(fallback) : it->second;
}

command_options& command_options::arguments(std::string_view synopsis, std::size_t min,
                                            std::size_t max) {
    synopsis_ = synopsis;
    min_ = min;
    max_ = max;
    return *this;
}

command_options& command_options::add(std::string_view names, std::string_view value_name,
                                      std::string_view help, bool link) {
    // The long name starts as the whole of names and stays so without a comma; "v,verbose" is
    // split into "v" and "verbose".
    option entry{{}, names, value_name, help, link};
    if (const std::size_t comma = names.find(','); comma != std::string_view::npos) {
        entry.short_name = names.substr(0, comma);
        entry.long_name = names.substr(comma + 1);
    }
    options_.push_back(entry);
    return *this;
}

command_options& command_options::value(std::string_view names, std::string_view value_name,
                                        std::string_view help) {
    return add(names, value_name, help, false);
}

command_options& command_options::flag(std::string_view names, std::string_view help) {
    return add(names, {}, help, false);
}

command_options& command_options::link() {
    links_ = true;
    add("server", "HOST", "the relay server (default: ServerIP of Kaltrix.ini)", true);
    add("dev", "ID", "the register's identifier (default: ID_DEV of Kaltrix.ini)", true);
    add("port", "P", "the relay server's port (default: Port of Kaltrix.ini, else 34949)", true);
    add("trace", "FILE", "append every connect, frame and read to FILE, one line each", true);
    add("config", "FILE", "the settings file (default: see below)", true);
    add("v,verbose", {}, "also report the connection made (\"Успешно!\")", true);
    add("q,quiet", {},
        "no progress bar; with --devices no job line and no lines of the registers that "
        "succeeded: only failures are reported",
        true);
    add("read-ahead", "K",
        "keep up to K read requests out at once, 1 ... 8 (default: ReadAhead of Kaltrix.ini, "
        "else 1)",
        true);
    add("devices", "FILE", "run the command on every register FILE lists, one a line", true);
    add("jobs", "N", "with --devices: N registers at once (default 8, at most 64)", true);
    add("report", "FILE", "with --devices: a CSV line a register into FILE as each ends", true);
    add("retries", "R", "with --devices: try a failed register again up to R times", true);
    return *this;
}

command_options& command_options::example(std::string_view line) {
    examples_.push_back(line);
    return *this;
}

command_options& command_options::describe(std::string_view text) {
    description_ = text;
    return *this;
}

bool command_options::takes(std::string_view long_name) const {
    // Long names only: "v" does not match an option declared as "v,verbose".
    return std::any_of(options_.begin(), options_.end(),
                       [&](const option& o) { return o.long_name == long_name; });
}

const command_options& link_options_only() {
    // Built on the first call and shared by every later one, so the returned reference stays valid
    // until the program's static objects are destroyed.
    static const command_options options = [] {
        command_options o;
        o.link();
        return o;
    }();
    return options;
}

std::int32_t parse_table_number(std::string_view text) {
    std::int32_t number = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // from_chars stops at the first character that does not fit, so "12x" parses as 12 and only
    // the end check refuses it. A leading blank or "+" and a number beyond 32 bits are errors;
    // "-5" is accepted.
    if (text.empty() || error != std::errc() || end != last) {
        throw usage_error(tr("'{1}' is not a table number", {text}));
    }
    return number;
}

std::string escape_controls(std::string_view word) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : word) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for controls;
        // unsigned, they are copied unchanged, which keeps UTF-8 letters whole. ESC, 0x1B, becomes
        // \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

std::string to_terminal(std::string_view cp1251) {
    return cp1251_to_utf8(cp1251);
}

} // namespace kaltrix::cli
