#pragma once
// A command that works on a register, cut where it connects: what it checks once, from the
// command line and its files, before any register is connected, and what it then does on one
// register over that register's own session. A single command runs the second part once; a
// job over a list of registers runs it for each register, on a thread and a session of its
// own, so the second part only reads what the first prepared.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kaltrix {
class platform;
} // namespace kaltrix

namespace kaltrix::cli {

struct invocation;
class session;

// What the command did on one register.
struct register_result {
    int status = 1; // exit_ok or exit_failed
    // Records read, written or compared; for a failed command, as far as it got.
    std::int64_t records = 0;
    // A line (UTF-8) that sums the register's outcome up beyond its status (diff's counts).
    std::string summary;
    // False when the command ran to its end and trying again would end the same way.
    bool retryable = true;
    // A failed read because the register holds nothing to read (a logo not programmed), not
    // because of the link.
    bool absent = false;
};

// Connects the register of s and does the command there. out is the command's standard
// output; save_to the file a read saves to (nullptr: out).
using register_run = std::function<register_result(session& s, std::ostream& out,
                                                   const std::filesystem::path* save_to)>;

struct register_command {
    register_run run;
    // A read's file for a register is named by its identifier and this extension (UTF-8,
    // with its dot); empty for a command that saves no file.
    std::string file_extension;
    // What a read saves for a register is a folder (a profile), named by the identifier alone.
    bool saves_folder = false;
};

// Checks the command line, the interval and the files as the command does before connecting.
// nullopt once a refusal has been shown through ui; usage_error for a wrong command line.
using register_preparer = std::optional<register_command> (*)(const invocation& call, platform& ui);

} // namespace kaltrix::cli
