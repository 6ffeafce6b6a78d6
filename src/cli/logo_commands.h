#pragma once
// The user logo from the command line, on the logo window's own loops and file operations:
// the register's logo saved as a BMP file, and a picture file written into the register as
// the logo.
#include "cli/invocation.h"
#include "cli/register_command.h"

namespace kaltrix::cli {

// The options of each command, for the dispatcher and the help.
void declare_logo_read(command_options& o);
void declare_logo_write(command_options& o);

// logo-read [--out FILE]: the logo of the size the receipt parameters give, saved as a 1-bit
// BMP to exactly FILE, or to standard output. A read that fails or is stopped writes nothing.
int run_logo_read(const invocation& call, std::ostream& out, std::ostream& err);

// logo-write --in FILE [--width X] [--height Y] [--no-print] [--dither]: FILE, in any format
// Qt reads, loaded as the logo window's "Открыть" loads it (X and Y then default to its size,
// cut to 384 and 96), then its top-left X x Y dots written as the logo; a dot prints when it
// is darker than the middle grey, or by error diffusion with --dither (the window's
// "Растрирование"). --no-print clears "Печать логотипа".
int run_logo_write(const invocation& call, std::ostream& out, std::ostream& err);

// The two commands up to the point where they connect. logo-write opens its picture there,
// once for every register it goes to, and refuses a picture or a size the write would refuse.
std::optional<register_command> prepare_logo_read(const invocation& call, platform& ui);
std::optional<register_command> prepare_logo_write(const invocation& call, platform& ui);

} // namespace kaltrix::cli
