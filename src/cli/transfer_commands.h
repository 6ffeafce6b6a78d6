#pragma once
// Table transfers from the command line, on the grid window's own operations: a register
// table read into its text file, and a text file written into a register table.
#include "cli/cli.h"

namespace kaltrix::cli {

// read TABLE [--from N] [--to M] [--first K] [--out FILE]: records N ... M of the grid
// (default 1 ... the record count) from register record K (default 1), saved as the table's
// text file to exactly FILE, or to standard output. The interval, and that FILE can be
// written, are checked before connecting. A read that fails or is stopped writes nothing.
int run_read(const invocation& call, std::ostream& out, std::ostream& err);

// write TABLE --in FILE [--from N] [--to M] [--first K]: FILE opened into grid rows N ... M
// (default: as many rows as FILE holds records), then written as register records K ... on.
// Before connecting, the interval is checked and FILE must be readable, text, and hold a
// record for every row; otherwise nothing is sent.
int run_write(const invocation& call, std::ostream& out, std::ostream& err);

} // namespace kaltrix::cli
