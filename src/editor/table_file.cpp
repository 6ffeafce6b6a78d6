#include "editor/table_file.h"

#include "editor/cell_guard.h"
#include "editor/table_file_text.h"
#include "link/frame.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kaltrix {

namespace {

constexpr char separator = ';';
constexpr char ctrl_z = '\x1a';

// The bytes the reader acts on inside a cell; 0x1A was cut off before.
bool ends_plain_run(char c) {
    return c == separator || c == '\n' || c == '\r';
}

// A byte a text file may hold: not a control character, except the line ends, Tab and the
// Ctrl-Z that old editors put at the end of a file.
bool is_text_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20) {
        return b != 0x7f;
    }
    return c == '\t' || c == '\n' || c == '\r' || c == ctrl_z;
}

} // namespace

table_file_contents inspect_table_file(std::string_view bytes, int columns) {
    table_file_contents contents;
    contents.text = std::all_of(bytes.begin(), bytes.end(), is_text_byte);
    if (columns <= 0) {
        return contents;
    }
    const std::string_view input = bytes.substr(0, bytes.find(ctrl_z));
    const auto separators =
        static_cast<std::int64_t>(std::count(input.begin(), input.end(), separator));
    contents.records = separators / columns;
    // The record in progress at the end counts once anything of it was read: a separator, or
    // a cell byte after the last one. LF is no cell byte, nor is the CR of a CR LF.
    bool started = separators % columns != 0;
    const std::size_t last = input.rfind(separator);
    const std::string_view tail = last == std::string_view::npos ? input : input.substr(last + 1);
    for (std::size_t i = 0; i < tail.size() && !started; ++i) {
        const bool cr_of_cr_lf = tail[i] == '\r' && i + 1 < tail.size() && tail[i + 1] == '\n';
        started = tail[i] != '\n' && !cr_of_cr_lf;
    }
    if (started) {
        ++contents.records;
    }
    return contents;
}

std::optional<std::int64_t> refused_record(std::string_view bytes, int columns, int max_records) {
    std::optional<std::int64_t> refused;
    parse_table_file(bytes, columns, max_records, [&](int i, t_base&& row) {
        if (refused) {
            return;
        }
        for (const auto& [column, cell] : row.cells()) {
            if (!cell_carried(cell.text())) {
                refused = i;
                return;
            }
        }
    });
    return refused;
}

table_file_writer::table_file_writer(std::int32_t columns, std::int64_t lines_hint)
    : columns_(std::max<std::int32_t>(columns, 0)) {
    // A line of the goods table is about 65 bytes; a buffer that turns out short grows.
    out_.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(lines_hint, 0, 1 << 20)) *
                (static_cast<std::size_t>(columns_) + 66));
}

char* table_file_writer::room(std::size_t n) {
    if (out_.size() - used_ < n) {
        out_.resize(std::max(out_.size() * 2, used_ + n));
    }
    return out_.data() + used_;
}

void table_file_writer::add_empty_lines(std::int64_t count) {
    const auto line_length = static_cast<std::size_t>(columns_) + 2;
    for (std::int64_t i = 0; i < count; ++i) {
        char* p = std::fill_n(room(line_length), columns_, separator);
        *p++ = '\r';
        *p = '\n';
        used_ += line_length;
    }
}

void table_file_writer::add_line(const t_base* row) {
    if (row == nullptr) {
        add_empty_lines(1);
        return;
    }
    std::int32_t column = 0;
    for (const auto& [cell_column, cell] : row->cells()) {
        if (cell_column < 0 || cell_column >= columns_) {
            continue;
        }
        const std::string& text = cell.text();
        const auto gap = static_cast<std::size_t>(cell_column - column);
        // A text-mode stream writes every LF as CR LF: at most twice the text.
        char* p = std::fill_n(room(gap + 2 * text.size() + 1), gap, separator);
        if (text.find('\n') == std::string::npos) {
            p = std::copy(text.begin(), text.end(), p);
        } else {
            for (const char ch : text) {
                if (ch == '\n') {
                    *p++ = '\r';
                }
                *p++ = ch;
            }
        }
        *p++ = separator;
        used_ = static_cast<std::size_t>(p - out_.data());
        column = cell_column + 1;
    }
    const auto gap = static_cast<std::size_t>(columns_ - column);
    char* p = std::fill_n(room(gap + 2), gap, separator);
    *p++ = '\r';
    *p = '\n';
    used_ += gap + 2;
}

std::string table_file_writer::take() {
    out_.resize(used_);
    used_ = 0;
    return std::exchange(out_, std::string());
}

std::string format_table_file(const t& table, int start, int end) {
    if (start > end) {
        return {};
    }
    const std::int64_t lines = std::int64_t{end} - start + 1;
    // The stored rows of the interval, in index order: one walk instead of a lookup per row.
    const auto& rows = table.rows();
    const auto first =
        start > std::numeric_limits<int>::min() ? rows.lower_bound(start - 1) : rows.begin();
    const auto last = std::int64_t{end} - 1 > std::numeric_limits<std::int32_t>::max()
                          ? rows.end()
                          : rows.upper_bound(end - 1);
    table_file_writer writer(table.get_column_count(), lines);
    std::int64_t r = start;
    for (auto row = first; row != last; ++row) {
        writer.add_empty_lines(std::int64_t{row->first} + 1 - r); // rows never stored
        writer.add_line(&row->second);
        r = std::int64_t{row->first} + 2;
    }
    writer.add_empty_lines(std::int64_t{end} + 1 - r);
    return writer.take();
}

int parse_table_file(std::string_view bytes, int columns, int max_records,
                     const std::function<void(int, t_base&&)>& store) {
    if (columns <= 0 || max_records <= 0) {
        return 0;
    }
    if (const std::size_t z = bytes.find(ctrl_z); z != std::string_view::npos) {
        bytes = bytes.substr(0, z);
    }

    int stored = 0;
    t_base row(columns);
    int column = 0;
    std::string cell;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // The plain bytes of a cell go in as one run up to the next byte that means something.
        std::size_t run_end = i;
        while (run_end < n && !ends_plain_run(bytes[run_end])) {
            ++run_end;
        }
        const std::string_view run = bytes.substr(i, run_end - i);
        if (run_end == n) {
            cell.append(run);
            break;
        }
        const char c = bytes[run_end];
        i = run_end + 1;
        if (c != separator) {
            cell.append(run);
            if (c == '\r') {
                if (i < n && bytes[i] == '\n') {
                    ++i; // CR LF reads as LF
                } else {
                    cell.push_back('\r'); // a lone CR is an ordinary byte
                }
            }
            continue; // an LF is dropped wherever it stands
        }
        // c == ';': the cell is complete. Most cells are one run and go in without the buffer.
        if (cell.empty()) {
            if (!run.empty()) {
                row.set_cell(column, std::string(run));
            }
        } else {
            cell.append(run);
            row.set_cell(column, std::move(cell));
            cell = std::string();
        }
        if (++column == columns) {
            store(stored, std::move(row));
            if (++stored == max_records) {
                return stored;
            }
            row = t_base(columns);
            column = 0;
        }
    }
    // End of input: the cell and the record in progress end with what was read so far.
    if (!cell.empty()) {
        row.set_cell(column, std::move(cell));
    }
    store(stored, std::move(row));
    return stored + 1;
}

int load_table_file(t& table, int start, int end, std::string_view bytes) {
    if (start < 1 || end < start) {
        return 0;
    }
    const std::int64_t count = std::int64_t{end} - start + 1; // at most INT32_MAX here
    return parse_table_file(
        bytes, table.get_column_count(), static_cast<int>(count),
        [&table, start](int i, t_base&& row) { table.put_row(start - 1 + i, std::move(row)); });
}

std::uint64_t table_file_size_limit(const t& table) {
    const auto records =
        static_cast<std::uint64_t>(std::max<std::int32_t>(table.get_record_count(), 0)) + 2;
    constexpr std::uint64_t longest_line = max_frame_length + 2;
    constexpr std::uint64_t utf8_and_quotes = std::uint64_t{3} * 2;
    return records * longest_line * utf8_and_quotes;
}

std::string too_large_message(const std::string& name, std::uint64_t size, std::uint64_t limit) {
    namespace text = table_file_text;
    return cp(text::too_large_before) + name + cp(text::too_large_size) + std::to_string(size) +
           cp(text::too_large_limit) + std::to_string(limit) + cp(text::too_large_after);
}

std::string text_refusal(const file_text_decoding& decoding) {
    namespace text = table_file_text;
    std::string message = cp(text::text_line) + std::to_string(decoding.bad_line) +
                          cp(text::text_column) + std::to_string(decoding.bad_column);
    if (decoding.malformed) {
        return message + cp(text::text_not_utf8);
    }
    return message + cp(text::text_character) + code_point_name(decoding.bad_character) +
           cp(text::text_not_cp1251);
}

} // namespace kaltrix
