#pragma once
// The command-line client: a table of commands, each with its arguments and options, run
// over argv. Output is UTF-8; table texts are converted from code page 1251 on the way out.
#include "cli/register_command.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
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
inline constexpr int exit_failed = 1; // the operation ran and failed
inline constexpr int exit_usage = 2;  // the command line was wrong

// One command line after the command name: its positional arguments and its options
// ("--name value" or "--name=value"), by name without the dashes.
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

struct command {
    std::string_view name;
    std::string_view synopsis; // arguments as the usage text shows them
    std::string_view summary;
    std::vector<std::string_view> options; // accepted option names, each taking a value
    std::size_t min_arguments;
    std::size_t max_arguments;
    int (*run)(const invocation& call, std::ostream& out, std::ostream& err);
    std::vector<std::string_view> flags{}; // accepted options without a value (value "")
    // A command that works on a register, up to where it connects; it then also runs over a
    // list of registers (--devices). nullptr for the others.
    register_preparer prepare = nullptr;
};

// Options of the link to the register, which may also stand before the command name:
// kaltrix-cli [--server HOST] [--dev ID] [--port P] [--trace FILE] [--verbose] COMMAND ...
// Before a command that makes no link (tables, columns) they are accepted and ignored.
// --verbose also shows the connection's "Успешно!"; --trace appends the frames to FILE.
// --devices FILE runs the command on every register FILE lists instead of the one of --dev,
// with --jobs, --report and --retries (see fleet.h).
inline constexpr std::string_view link_option_names[] = {"server",  "dev",  "port",   "trace",
                                                         "devices", "jobs", "report", "retries"};
inline constexpr std::string_view verbose_flag = "verbose";
inline constexpr int relay_port = 34949;

const std::vector<command>& commands();
void print_usage(std::ostream& out);

// Runs the command line (argv without the program name) and returns the exit status. An
// exception that no operation handles ends the command with "kaltrix-cli: <what>" on err and
// status 1.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with other waits, for the command run in this process.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const timings& waits);

// A register table number given on the command line; usage_error when it is not a number.
std::int32_t parse_table_number(std::string_view text);

// Code page 1251 text as the terminal shows it.
std::string to_terminal(std::string_view cp1251);

} // namespace kaltrix::cli
