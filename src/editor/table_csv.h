#pragma once
// Tables as CSV files for spreadsheets: UTF-8, RFC 4180 (comma, fields quoted when they hold
// a comma, a quote or a line end, quotes doubled, CR LF), a header line of the column titles,
// then one line per record of the interval. A CSV file goes to a register through the table
// text file it stands for, so that writing it is the table file's "Открыть" as it always was.
#include "tables/table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

using csv_record = std::vector<std::string>;

// One record: the fields, quoted where needed, joined by commas, then CR LF.
std::string format_csv_record(const csv_record& fields);

struct csv_parse_result {
    std::vector<csv_record> records;
    // The line on which each record starts (from 1), for the messages.
    std::vector<std::size_t> lines;
    // 0, or the line of a quote that never closes or of text after a closing quote.
    std::size_t error_line = 0;
};

// Reads RFC 4180 text, leniently where spreadsheets differ: LF alone ends a line as CR LF
// does, a UTF-8 byte order mark in front is skipped, and a last line needs no line end. A
// quoted field may hold commas, doubled quotes and line ends.
csv_parse_result parse_csv(std::string_view text);

// The CSV of grid rows start ... end of the table: the titles, then cells 0 ... N-1 of every
// stored row (an empty record for a row never stored), code page 1251 converted to UTF-8.
std::string format_table_csv(const t& table, std::int32_t start, std::int32_t end);

// A CSV file turned into the table text file it stands for, or the message (code page 1251)
// why it cannot be: it is no CSV, its first line is not the table's titles, a record has
// another number of fields than the table has columns, or a cell holds what no table text
// file and no register record can carry (";", a line end, another control character, a
// character outside code page 1251). Cells that pass arrive in the register unchanged.
struct csv_conversion {
    std::optional<std::string> table_file; // CR LF lines of cells each followed by ";"
    std::int64_t records = 0;
    std::string message;
};
csv_conversion table_file_from_csv(std::string_view csv, const t& table);

// Whether a file name asks for CSV: it ends in ".csv", in any letter case.
bool has_csv_extension(std::string_view name);

} // namespace kaltrix
