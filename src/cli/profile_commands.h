#pragma once
// A register's whole configuration at once, as a profile folder (app/register_profile.h):
// taken from a register, compared with a register or another profile, and put on registers.
// Every table goes through the command line's own read, write and logo commands, all of a
// register's over one connection.
//
//     kaltrix-cli --dev REF profile-read --out reference
//     kaltrix-cli --dev R07 profile-diff reference            # a line a table; exit 1: differs
//     kaltrix-cli --devices office.txt profile-write reference --except 3 --changed-only
#include "cli/invocation.h"
#include "cli/register_command.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace kaltrix::cli {

// The options of each command, for the dispatcher and the help.
void declare_profile_read(command_options& o);
void declare_profile_diff(command_options& o);
void declare_profile_write(command_options& o);

// The table numbers of a list such as "0,3,5-10,logo": numbers and ranges of the catalogue's
// tables, "logo" for the logo (table 136). A range takes the catalogue's tables within it.
// usage_error for a word that names none.
std::set<std::int32_t> parse_table_list(std::string_view list, std::string_view option);

// profile-read --out DIR [--tables LIST]: every table the catalogue lets be read, or those
// of LIST, each in its own file, and the logo as a BMP, with profile.ini, into DIR. DIR
// appears once the whole profile is in it, or not at all; a DIR that holds a profile is
// replaced, any other is refused before connecting.
int run_profile_read(const invocation& call, std::ostream& out, std::ostream& err);

// profile-diff DIR [--details]: the register's tables compared with those of the profile, a
// line a table ("<number>\t<title>\tsame", "... N records differ", "... read-only, not
// compared"), with --details each differing record after it ("<number>\t<record>\t<profile
// text>\t<register text>"), then a line of counts. profile-diff DIR1 DIR2 compares two
// profiles without a register. 0 when every table compared is the same, 1 otherwise.
int run_profile_diff(const invocation& call, std::ostream& out, std::ostream& err);

// profile-write DIR [--changed-only] [--gather] [--except LIST]: every writable table of the
// profile written as write writes it, the logo last; read-only tables are skipped and named
// once. Refused before connecting when the profile is incomplete or a file does not fit its
// table.
int run_profile_write(const invocation& call, std::ostream& out, std::ostream& err);

std::optional<register_command> prepare_profile_read(const invocation& call, platform& ui);
std::optional<register_command> prepare_profile_diff(const invocation& call, platform& ui);
std::optional<register_command> prepare_profile_write(const invocation& call, platform& ui);

} // namespace kaltrix::cli
