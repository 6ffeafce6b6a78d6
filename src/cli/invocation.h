#pragma once
// What every command of the command line shares: the command line as a command receives it,
// the exit statuses, the refusal of a wrong command line, and how a command declares the
// options it takes. The dispatcher (cli.h) parses argv against these declarations.
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "link/connection.h"
#include "transfer/transfer_control.h"

namespace kaltrix::cli {

// How long a command's link waits for the relay server: the connect sequence and the
// transfers. The program runs with these defaults; tests of silent registers shorten them.
struct timings {
    connection_timing connect{};
    transfer_waits transfer{};
};

// Exit statuses of the program.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;        // the operation ran and failed
inline constexpr int exit_usage = 2;         // the command line was wrong
inline constexpr int exit_interrupted = 130; // stopped by Ctrl-C, as a shell counts SIGINT

inline constexpr int relay_port = 34949;
inline constexpr std::string_view verbose_flag = "verbose";
inline constexpr std::string_view quiet_flag = "quiet";

// One command line after the command name: its positional arguments and its options
// ("--name value" or "--name=value"), by their long name without the dashes; a flag given
// has the value "".
struct invocation {
    std::vector<std::string> arguments;
    std::map<std::string, std::string, std::less<>> options;
    timings waits{};

    // The option's value, or fallback when it was not given.
    std::string option(std::string_view name, std::string_view fallback = {}) const;
};

// A wrong command line found by a command itself; the message goes to stderr, status 2.
class usage_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options and arguments a command takes, as its declaring function lists them. The
// dispatcher parses against this list and draws the command's help from it, so a new option
// is one line in the command's declaring function:
//     o.value("o,out", "FILE", "the file to save to (default: standard output)");
// names: the long name, or a short letter, a comma and the long name.
class command_options {
public:
    struct option {
        std::string_view short_name; // one letter, or empty
        std::string_view long_name;
        std::string_view value_name; // empty for a flag
        std::string_view help;
        bool link = false; // one of the link options, which may also stand before the command
    };

    // The positional arguments: between min and max of them, shown as synopsis.
    command_options& arguments(std::string_view synopsis, std::size_t min, std::size_t max);
    command_options& value(std::string_view names, std::string_view value_name,
                           std::string_view help);
    command_options& flag(std::string_view names, std::string_view help);
    // The options of the link to a register (--server, --dev, --port, --trace, --verbose) and
    // of a job over a list of registers (--devices, --jobs, --report, --retries).
    command_options& link();
    // A command line the help shows as an example (after "kaltrix-cli ").
    command_options& example(std::string_view line);
    // What the command does, as its help says it (a paragraph).
    command_options& describe(std::string_view text);

    std::string_view synopsis() const { return synopsis_; }
    std::size_t min_arguments() const { return min_; }
    std::size_t max_arguments() const { return max_; }
    const std::vector<option>& options() const { return options_; }
    const std::vector<std::string_view>& examples() const { return examples_; }
    std::string_view description() const { return description_; }
    bool links() const { return links_; }
    // Whether the command takes the option of this long name.
    bool takes(std::string_view long_name) const;

private:
    command_options& add(std::string_view names, std::string_view value_name, std::string_view help,
                         bool link);

    std::string_view synopsis_;
    std::size_t min_ = 0;
    std::size_t max_ = 0;
    std::vector<option> options_;
    std::vector<std::string_view> examples_;
    std::string_view description_;
    bool links_ = false;
};

// The link options alone: those that may stand before the command name.
const command_options& link_options_only();

// A register table number given on the command line; usage_error when it is not a number.
std::int32_t parse_table_number(std::string_view text);

// A word of the user's (an argument, a line of a list) as a message shows it: control bytes
// and DEL as \xNN, so that a stray ESC or CR cannot act on the terminal.
std::string escape_controls(std::string_view word);

// Code page 1251 text as the terminal shows it.
std::string to_terminal(std::string_view cp1251);

} // namespace kaltrix::cli
