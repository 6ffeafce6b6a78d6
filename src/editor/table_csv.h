#pragma once
// Tables as CSV files for spreadsheets: RFC 4180 (fields quoted when they hold the separator,
// a quote or a line end, quotes doubled, CR LF), a header line of the column titles, then one
// line per record of the interval. Written in UTF-8 with "," by default, or as a
// Russian-locale spreadsheet saves it (";", code page 1251) when asked; read whatever the
// spreadsheet wrote: ",", ";" or tab, told from the header line, in either encoding. A CSV
// file goes to a register through the table text file it stands for, so that writing it is
// the table file's "Открыть" as it always was.
#include "tables/table.h"
#include "text/cp1251.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

using csv_record = std::vector<std::string>;

// The separators a CSV file may use.
inline constexpr char csv_separators[] = {',', ';', '\t'};

// How a CSV file is written.
struct csv_options {
    char separator = ',';
    text_encoding encoding = text_encoding::utf8;
};

// The separator a setting or an option names: ",", ";", "\t" or the word "tab"; nullopt
// for anything else.
std::optional<char> csv_separator_of(std::string_view text);

// One record: the fields, quoted where needed, joined by the separator, then CR LF. A record
// of one empty field is written "", so that no reader takes it for an empty line and skips it.
std::string format_csv_record(const csv_record& fields, char separator = ',');

// Reads RFC 4180 text a record at a time, leniently where spreadsheets differ: LF alone ends
// a line as CR LF does, and a last line needs no line end. A quoted field may hold the
// separator, doubled quotes and line ends. The text is taken as it is: its encoding and byte
// order mark are dealt with before (decode_file_text).
class csv_reader {
public:
    explicit csv_reader(std::string_view text, char separator = ',')
        : text_(text), separator_(separator) {}
    // The next record into fields (their buffers reused); false at the end of the text or at
    // a quote that never closes or text after a closing quote (error_line then says where).
    bool next(csv_record& fields);
    // The line on which the record last read starts (from 1).
    std::size_t line() const { return record_line_; }
    // 0, or the line of a quote that never closes or of text after a closing quote.
    std::size_t error_line() const { return error_line_; }

private:
    bool ends_line(std::size_t at) const;

    std::string_view text_;
    char separator_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
    std::size_t error_line_ = 0;
};

struct csv_parse_result {
    std::vector<csv_record> records;
    // The line on which each record starts (from 1), for the messages.
    std::vector<std::size_t> lines;
    // 0, or the line of a quote that never closes or of text after a closing quote.
    std::size_t error_line = 0;
};

// The whole text by csv_reader; a UTF-8 byte order mark in front is skipped (for CSV this
// program wrote, which is UTF-8 unless asked otherwise).
csv_parse_result parse_csv(std::string_view text, char separator = ',');

// The CSV of grid rows start ... end of the table: the titles, then cells 0 ... N-1 of every
// stored row (an empty record for a row never stored), in the encoding asked for.
std::string format_table_csv(const t& table, std::int32_t start, std::int32_t end,
                             const csv_options& options = {});

// What the reading of a CSV file knows besides its text.
struct csv_reading {
    // The encoding decode_file_text found, for the messages.
    text_encoding encoding = text_encoding::utf8;
    // The separator taken when the header line reads the same with several (a table of one
    // column).
    char preferred_separator = ',';
    // Records turned into the table file at most; those after it are checked and counted
    // only. Negative: all.
    std::int64_t max_records = -1;
};

// A CSV file (code page 1251 text, as decode_file_text leaves it) turned into the table text
// file it stands for, or the message (code page 1251) why it cannot be: it is no CSV, its
// first line is not the table's titles with any of the separators (the message names the
// separator and encoding found and the first title that differs), a record has another
// number of fields than the table has columns, or a cell holds what no table text file and no
// register record can carry (";", a line end, another control character). Cells that pass
// arrive in the register unchanged. The table file is never longer than the CSV.
struct csv_conversion {
    std::optional<std::string> table_file; // CR LF lines of cells each followed by ";"
    std::int64_t records = 0;              // every record after the titles, stored or not
    char separator = ',';
    std::string message;
};
csv_conversion table_file_from_csv(std::string_view csv, const t& table,
                                   const csv_reading& how = {});

// Whether a file name asks for CSV: it ends in ".csv", in any letter case.
bool has_csv_extension(std::string_view name);

} // namespace kaltrix
