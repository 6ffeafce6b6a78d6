/*
 * Prepares the grid window for a table and copies the stored texts into it. The layout has to come
 * before the fill, because resizing empties the cells and the fill writes non-empty texts only.
 * Row 0 and column 0 hold headings, so the table's row r and column c land in grid row r + 1 and
 * column c + 1.
 */
#include "editor/grid_fill.h"

#include "editor/grid_view.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <charconv>
#include <string>
#include <string_view>

namespace kaltrix {

bool ShowTable(t*& current_table, grid_view& window, t& table) {
    current_table = &table;
    LayoutGrid(window, table);
    SetIntervalFields(window, table, window.reset_record_counter());
    if (table.get_has_data()) {
        FillGridFromTable(window, table);
    }
    return table.get_has_data();
}

void LayoutGrid(grid_view& window, const t& table) {
    const int columns = table.get_column_count();
    const int records = table.get_record_count();
    const std::string corner = cp(" Ряд ");
    // A new size leaves every cell empty, which is all that ClearGrid would add here.
    window.set_layout_table(table.get_table_number());
    window.resize_grid(columns + 1, records + 1);
    window.edit_grid([&](string_grid& grid) {
        grid.set_cell(0, 0, corner);
        for (int c = 1; c <= columns; ++c) {
            grid.set_cell(c, 0, table.get_title(c - 1));
        }
        // Sixteen characters hold any 32-bit int, which needs 11 at most with its sign. to_chars
        // writes no terminating zero, so the length comes from the end pointer.
        char number[16];
        for (int r = 1; r <= records; ++r) {
            const auto end = std::to_chars(number, number + sizeof number, r).ptr;
            grid.assign_cell(0, r,
                             std::string_view(number, static_cast<std::size_t>(end - number)));
        }
    });
    window.fit_column_to(0, corner);
    for (int c = 1; c <= columns; ++c) {
        window.fit_column_to(c, table.get_title(c - 1));
    }
}

void SetIntervalFields(grid_view& window, const t& table, bool reset) {
    if (table.get_has_data()) {
        TableToInterval(window, table);
    } else {
        // A table without data and with 14000 records gets the fields 1, 14000 and 1.
        window.set_interval_texts("1", std::to_string(table.get_record_count()), "1");
    }
    if (reset) {
        window.set_record_counter("0001");
    }
}

void FillGridFromTable(grid_view& window, const t& table) {
    if (!table.get_has_data()) {
        return;
    }
    const int columns = table.get_column_count();
    const int records = table.get_record_count();
    // Walks the stored rows and cells only: the same cells as asking every row of the
    // table in turn, without copying 14000 mostly empty rows.
    window.edit_grid([&](string_grid& grid) {
        for (const auto& [index, row] : table.rows()) {
            if (index < 0) {
                continue;
            }
            // Stopping here, and at the column check below, relies on rows and cells coming in
            // ascending order of index; in any other order later entries that fit would be lost.
            // With 5 columns, stored columns 0 ... 4 fill grid columns 1 ... 5.
            if (index >= records) {
                break;
            }
            for (const auto& [column, cell] : row.cells()) {
                if (column < 0) {
                    continue;
                }
                if (column >= columns) {
                    break;
                }
                // Skipped cells keep what the grid shows, so filling over old text without a new
                // layout would leave that text standing.
                if (!cell.text().empty()) {
                    grid.assign_cell(column + 1, index + 1, cell.text());
                }
            }
        }
    });
}

} // namespace kaltrix
