#pragma once
// Table text files: one line per record of the coding interval, every cell followed by ";",
// CR LF line ends, code page 1251 bytes as the table holds them. This file turns a table into
// the file's bytes and back; base/files moves bytes to and from the disk, and the windows and
// the command line run the dialogs and show the messages.
#include "tables/table.h"
#include "tables/table_row.h"
#include "text/cp1251.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

// The bytes of the file for grid rows start ... end: for row r, cells 0 ... N-1 of stored row
// r - 1 (N = the table's column count), each followed by ";", then CR LF. The file is a text
// file, so every LF inside a cell goes out as CR LF too. A row never stored gives N
// separators. Empty when start > end.
std::string format_table_file(const t& table, int start, int end);

// The same bytes built a line at a time, for rows at hand before they are in a table:
// format_table_file of an interval is the lines of its rows one after the other.
class table_file_writer {
public:
    // lines_hint: about how many lines will come, to size the buffer once.
    explicit table_file_writer(std::int32_t columns, std::int64_t lines_hint = 0);
    // The line of a stored row; nullptr: of a row never stored.
    void add_line(const t_base* row);
    void add_empty_lines(std::int64_t count);
    // The bytes so far; the writer is empty after it.
    std::string take();

private:
    // Room for n more bytes; where to write them.
    char* room(std::size_t n);

    std::int32_t columns_;
    std::string out_;
    std::size_t used_ = 0;
};

// Reads records of `columns` cells from a file's bytes and hands record i (from 0), a row of
// column count `columns`, to store(i, row). Returns the number of records stored.
//  - CR LF reads as LF, a lone CR is an ordinary byte, 0x1A ends the input;
//  - a cell is every byte up to the next ";" (dropped), except LF, which is dropped anywhere;
//  - records are runs of `columns` cells, whatever the line ends say;
//  - at the end of input the record in progress is stored with the cells read so far (one of
//    which nothing was read is stored as an empty row);
//  - reading stops once max_records records are stored.
// Empty cells are not stored (they read as empty text anyway). Nothing is stored when
// columns or max_records is not positive. Linear in the size of the input.
int parse_table_file(std::string_view bytes, int columns, int max_records,
                     const std::function<void(int, t_base&&)>& store);

// What a table file's bytes hold, told before they are read into a table.
struct table_file_contents {
    // Text only: no NUL and no other control character but Tab, LF, CR and Ctrl-Z (0x1A);
    // the code page 1251 bytes 0x80 ... 0xFF are text. Over the whole file, past a Ctrl-Z too.
    bool text = false;
    // The records the reading rules of parse_table_file find before the end of input: every
    // run of `columns` cells, and a last record of which at least one byte or separator was
    // read. Unlike parse_table_file, which stores a record of which nothing was read, an empty
    // file, one of line ends only or one that starts with Ctrl-Z holds 0. 0 when columns is not
    // positive.
    std::int64_t records = 0;
};
table_file_contents inspect_table_file(std::string_view bytes, int columns);

// The first of the first max_records records (from 0) of which a cell holds a byte no register
// record carries (cell_carried: a lone CR, 0x80, 0x98); nullopt when none does. Such a file
// would shift the fields of its record in the register.
std::optional<std::int64_t> refused_record(std::string_view bytes, int columns, int max_records);

// Opening a file into a table: parses `bytes` with the table's column count and at most
// end - start + 1 records, and stores record i with put_row(start - 1 + i, row), which also
// sets has_data. Rows after the last record read keep what they held. Returns the number of
// records stored; 0 (nothing touched) when start < 1 or end < start.
int load_table_file(t& table, int start, int end, std::string_view bytes);

// The most bytes a file of the table can hold: every record the table has, and one more, at
// the longest a register record can be (a frame's payload), each byte as UTF-8 may write it
// (three) and doubled as CSV quoting may, and a header line. A larger file cannot be one of
// this table and is refused before it is read, so that it costs no memory.
std::uint64_t table_file_size_limit(const t& table);

// The refusal of a file past that limit (code page 1251): its name, its size and the limit.
std::string too_large_message(const std::string& name, std::uint64_t size, std::uint64_t limit);

// The message (code page 1251, to follow the file's name) for a text decode_file_text refused:
// the line and column of the character and why.
std::string text_refusal(const file_text_decoding& decoding);

} // namespace kaltrix
