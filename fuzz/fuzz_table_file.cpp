// Table file reader against arbitrary bytes: nothing may overrun, every record comes in order
// with the table's column count, and what was read survives a save and a second open.
#include "editor/table_file.h"
#include "tables/table.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_support::check;

std::vector<kaltrix::t_base> parse_all(std::string_view bytes, int columns, int max_records,
                                       int& result) {
    std::vector<kaltrix::t_base> rows;
    result = kaltrix::parse_table_file(
        bytes, columns, max_records, [&rows, columns](int i, kaltrix::t_base&& row) {
            check(i == static_cast<int>(rows.size()));
            check(row.get_column_count() == columns);
            for (const auto& [c, cell] : row.cells()) {
                check(c >= 0 && c < columns);
                check(cell.text().find_first_of(std::string_view(";\n\x1a", 3)) ==
                      std::string::npos);
            }
            rows.push_back(std::move(row));
        });
    check(result == static_cast<int>(rows.size()));
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the shape, as the catalogue's tables vary: 1 ... 34 columns,
    // 1 ... 64 records in the interval.
    const int columns = 1 + data[0] % 34;
    const int max_records = 1 + data[1] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    int result = 0;
    const std::vector<kaltrix::t_base> rows = parse_all(bytes, columns, max_records, result);
    check(result >= 1 && result <= max_records);
    // The records inspect_table_file counts are those the reader finds, less the empty one it
    // stores when nothing of a last record was read.
    const std::int64_t held = kaltrix::inspect_table_file(bytes, columns).records;
    check(result == std::min<std::int64_t>(held, max_records) ||
          (held < max_records && result == held + 1 && rows.back().cells().empty()));

    // Save what was read and open it again: the same cells come back. The saved file ends
    // with a complete record, so a second open may add one empty record at its end.
    kaltrix::t table(1, 1, 1, 1, max_records, columns, 0, 1);
    check(kaltrix::load_table_file(table, 1, max_records, bytes) == result);
    const std::string saved = kaltrix::format_table_file(table, 1, result);

    int again = 0;
    const std::vector<kaltrix::t_base> reread = parse_all(saved, columns, max_records, again);
    check(again == result || (again == result + 1 && reread.back().cells().empty()));
    for (int i = 0; i < result; ++i) {
        for (int c = 0; c < columns; ++c) {
            const auto k = static_cast<std::size_t>(i);
            check(reread[k].cell(c) == rows[k].cell(c));
            check(table.get_row(i).cell(c) == rows[k].cell(c));
        }
    }
    return 0;
}
