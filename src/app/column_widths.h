#pragma once
// The column widths the user set in the grid window, by table and column, kept across runs in
// a state file of their own beside the settings (never in Kaltrix.ini, whose keys are the
// settings' alone). The file is private-profile text: a section "[Table<number>]" per table,
// a line "<column>=<width in pixels>" per column.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace kaltrix {

// Widths by register table number, then by grid column (1: the first data column).
using column_widths = std::map<std::int32_t, std::map<int, int>>;

// $XDG_STATE_HOME/kaltrix/columns.ini when XDG_STATE_HOME names an absolute folder, else
// columns.ini in settings_dir; empty when settings_dir is empty too (nothing to keep them by).
std::filesystem::path column_widths_file(const std::string& settings_dir);

// The widths the file holds. A missing or unreadable file holds none; a line that is not a
// positive column and a positive width under a table's section is passed over.
column_widths load_column_widths(const std::filesystem::path& file);

// Replaces the file by the widths, making its folder when it is missing; false when it
// cannot be written (the old file then stays as it was).
bool store_column_widths(const std::filesystem::path& file, const column_widths& widths);

} // namespace kaltrix
