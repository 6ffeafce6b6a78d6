#pragma once
// Jobs over many registers: one command, checked once, then run on every register of a list,
// --jobs registers at once, each on a thread, a connection and a session of its own, so that
// a slow or silent register holds up no other. What each register did goes to stderr (a job
// line redrawn in place on a terminal, a line a register otherwise) and to a CSV report.
//
//     kaltrix-cli --devices registers.txt --jobs 16 --report report.csv read 0 --to 30 --out-dir
//     goods
//                                                  # goods/<ID>.ART for every register
#include "cli/invocation.h"
#include "cli/register_command.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix::cli {

inline constexpr int fleet_default_jobs = 8;
inline constexpr int fleet_max_jobs = 64;
inline constexpr int fleet_max_retries = 100;

// One register of a list.
struct listed_register {
    std::string name;       // UTF-8, as the list gives it, trimmed
    std::string identifier; // code page 1251, as the register is named to the relay
    int line = 0;           // from 1

    bool operator==(const listed_register&) const = default;
};

// The registers of a list file's bytes: one identifier a line (LF or CR LF), blanks and tabs
// around it trimmed off; an empty line and one that starts with "#" (after its blanks) are
// skipped, and a UTF-8 byte order mark before the first line is dropped. A line is refused
// with a usage_error that names list_name and the line when it is empty only once trimmed,
// when its identifier is more than 9 bytes in code page 1251, holds a character outside the
// code page or a control character, or repeats an earlier line's; with
// names_files (each register gets a file named after it) also when it cannot name a file
// ("/" in it, "." or ".."). A list of no register is refused too.
std::vector<listed_register> parse_register_list(std::string_view bytes, std::string_view list_name,
                                                 bool names_files);

// Whether the command line is a job over many registers (--devices FILE). The options that only
// such a job takes (--jobs, --report, --retries, --out-dir) are a usage_error without it.
bool is_fleet_job(const invocation& call);

// A command that a job runs on every register.
struct job_command {
    std::string_view name;
    register_preparer prepare; // nullptr: the command works on no register
    bool saves = false;        // it saves a file a register (--out-dir)
};

// The command of `entry` (one with a preparer) on every register that --devices lists, the
// same checked command line and files for each:
//  - before anything is connected: the list (usage_error), the options (--dev and --out
//    are refused, read and logo-read need --out-dir), the command's own checks, and every
//    file a read will save (DIR/<name><extension>, DIR created when missing) and the report
//    must be writable (refused: exit 1);
//  - then --jobs registers at once, the others queued; a register that failed is tried again
//    up to --retries times, queued behind the others;
//  - each register's messages go to err after its name, its standard output (diff's lines)
//    to out after its name and a tab, all of a register's output together once it ends;
//  - the report gets the header device,status,records,seconds,message and a line as each
//    register ends;
//  - Ctrl-C stops every running transfer as "Стоп" does and starts no further register; the
//    registers not done are reported failed.
// 0 when every register succeeded, 1 otherwise.
int run_fleet(const job_command& entry, const invocation& call, std::ostream& out,
              std::ostream& err);

} // namespace kaltrix::cli
