#pragma once
// "Сохранить" and "Открыть" of the grid window: the table's text file written from the rows
// stored in the table, or read into the rows of the interval typed into the window, with the
// file dialogs, the interval checks, the messages and the button handling around them. The
// grid window runs them with its dialogs; the command line with the path it was given.
#include "base/file_dialog.h"
#include "base/files.h"
#include "editor/table_csv.h"
#include "editor/table_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

class grid_view;
class platform;
class t;

// What the file operations work with beside the table.
struct table_file_context {
    grid_view& window;
    platform& ui;
    file_dialog& dialog;
    std::uint8_t& stop_requested;
    // ShowTable on the main window's state: the refresh after an open.
    std::function<bool(t&)> show_table;
    // Where a save's bytes go, all or nothing (a failure changes nothing and says why), and
    // where an open's bytes come from (at most max_size of them). The disk by default. A
    // std::filesystem or stream failure they throw counts as the file failing; any other
    // exception goes on to the caller once the buttons are restored.
    std::function<file_status(const std::filesystem::path&, std::string_view)> store =
        write_file_replacing;
    std::function<file_read(const std::filesystem::path&, std::uint64_t max_size)> load =
        read_file_limited;
    // The bytes a save writes for rows start ... end: the table text file by default (the
    // command line's CSV otherwise).
    std::function<std::string(const t&, std::int32_t, std::int32_t)> format = format_table_file;
    // Bytes a caller has read, decoded and checked already (the command line's, before it
    // connected): opened instead of the chosen file, without a copy. nullptr: load's.
    const std::string* bytes_at_hand = nullptr;
    // The grid window's: its dialogs offer CSV beside the table's file kind, and a chosen
    // name ending in ".csv" is written as CSV with these options (its name kept) and read as
    // CSV of any separator. nullopt: every file is a table text file (the command line, which
    // decides the format itself).
    std::optional<csv_options> csv_by_name{};
};

// The table's dialog filter with the CSV files' pair after its first one, as the grid window's
// dialogs offer it; a filter without pairs stays as it is.
std::string filter_with_csv(const std::string& filter);

// The refusal of a file whose record (from 0) holds a cell no register record carries.
std::string refused_record_message(std::int64_t record, const std::filesystem::path& file);

// SaveTableFile: writes the rows of the interval stored with the table by its last read,
// write or open (not the one typed into the window), with Edit4 as it now stands deciding the
// first-record check. The file is replaced only once every byte has been written and the
// file closed; a failure of the file shows "Невозможно открыть файл " + the name as chosen
// and the system's reason, and leaves an old file as it was. No message reports success. The table
// is not changed.
file_result SaveTableFile(table_file_context& ctx, const t& table,
                          save_naming naming = save_naming::default_extension);

// OpenTableFile: stores the three interval fields into the table first, whatever happens
// next; after the checks, reads the chosen file (no extension forced) into rows start ...
// end, at most end - start + 1 records. The file's text is UTF-8 or code page 1251
// (decode_file_text); a character with no code page 1251 byte is refused naming its line and
// column. A file larger than any file of the table (table_file_size_limit) is refused
// before it is read. A file that is not text (inspect_table_file) is refused with
// "Файл не является текстовым файлом таблицы: " + the name; so is one whose cell holds what
// no register record carries (refused_record). A refused file stores no row. After a
// read, and after a cancelled dialog, the grid is refreshed from the table (show_table) and
// "Записать в ЭККА" enabled when the table holds data; after a failed check, an unopenable file or
// a refused one there is no refresh. rows_loaded, when given, gets the number of rows the file
// filled from start on (0 unless the file was read): the rows of the interval past a short file's
// last record keep what they held.
file_result OpenTableFile(table_file_context& ctx, t& table, std::int32_t* rows_loaded = nullptr);

} // namespace kaltrix
