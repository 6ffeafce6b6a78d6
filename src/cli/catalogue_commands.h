#pragma once
// Commands that show the built-in table catalogue.
#include "cli/invocation.h"

namespace kaltrix::cli {

void declare_tables(command_options& o);
void declare_columns(command_options& o);

// One line per catalogue entry, tab-separated, after a header line.
int run_tables(const invocation& call, std::ostream& out, std::ostream& err);
// The columns of one register table: index, title, flag cell.
int run_columns(const invocation& call, std::ostream& out, std::ostream& err);

} // namespace kaltrix::cli
