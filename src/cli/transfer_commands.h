#pragma once
// Table transfers from the command line, on the grid window's own operations: a register
// table read into its text file, and a text file written into a register table.
#include "cli/invocation.h"
#include "cli/register_command.h"

namespace kaltrix::cli {

// The options of each command, for the dispatcher and the help.
void declare_read(command_options& o);
void declare_write(command_options& o);
void declare_diff(command_options& o);

// read TABLE [--from N] [--to M] [--first K] [--out FILE]: records N ... M of the grid
// (default 1 ... the record count) from register record K (default 1), saved as the table's
// text file to exactly FILE, or to standard output. The interval, and that FILE can be
// written, are checked before connecting. A read that fails or is stopped writes nothing.
int run_read(const invocation& call, std::ostream& out, std::ostream& err);

// write TABLE --in FILE [--from N] [--to M] [--first K]: FILE opened into grid rows N ... M
// (default: as many rows as FILE holds records), then written as register records K ... on.
// Before connecting, the interval is checked and FILE must be readable, text, and hold a
// record for every row; otherwise nothing is sent.
// --gather: the records travel gathered into frames of up to 1500 bytes instead of one a
// frame. --changed-only: the interval is read from the register first, and only the records
// whose text differs from FILE's are written; how many were written and skipped is reported.
int run_write(const invocation& call, std::ostream& out, std::ostream& err);

// diff TABLE --in FILE [--from N] [--to M] [--first K] [--exit-code]: register records K ...
// read into grid rows N ... M (default: as many rows as FILE holds records) and compared with
// FILE's. Each record that differs gives a line "<register record>\t<file text>\t<register
// text>" (UTF-8 write record texts; tab, CR, LF and backslash escaped; the file text empty for
// a record FILE does not hold), then one line of counts. 0 once it ran (--exit-code: 1 when a
// record differs); 1 when the read failed.
int run_diff(const invocation& call, std::ostream& out, std::ostream& err);

// A record text on one line of a diff: UTF-8, with tab, line ends and backslash escaped so
// that the tabs between the texts stay the only ones.
std::string diff_text(std::string_view cp1251);

// The three commands up to the point where they connect: every check they make before it, the
// files read and checked once. A read saves to the file it is given, or to standard output.
std::optional<register_command> prepare_read(const invocation& call, platform& ui);
std::optional<register_command> prepare_write(const invocation& call, platform& ui);
std::optional<register_command> prepare_diff(const invocation& call, platform& ui);

} // namespace kaltrix::cli
