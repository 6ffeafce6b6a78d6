#pragma once
// The command-line client's dispatcher: the table of commands, and argv parsed against the
// options each command declares, then run. Output is UTF-8; table texts are converted from
// code page 1251 on the way out.
#include "cli/invocation.h"
#include "cli/register_command.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix::cli {

struct command {
    std::string_view name;
    std::string_view summary; // one line, for the list of commands
    void (*declare)(command_options& o);
    int (*run)(const invocation& call, std::ostream& out, std::ostream& err);
    // A command that works on a register, up to where it connects; it then also runs over a
    // list of registers (--devices). nullptr for the others.
    register_preparer prepare = nullptr;
};

const std::vector<command>& commands();
// The program's help: every command and the options they share.
void print_usage(std::ostream& out);
// One command's help: its synopsis, description, options and examples.
void print_command_help(const command& entry, std::ostream& out);

// Runs the command line (argv without the program name) and returns the exit status. An
// exception that no operation handles ends the command with "kaltrix-cli: <what>" on err and
// status 1.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with other waits, for the command run in this process.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const timings& waits);

} // namespace kaltrix::cli
