#pragma once
// The grid window's cells as plain data: dense rows, row 0 (titles) and column 0 (row
// numbers) included, because the algorithms write and clear them like any other cell.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

class string_grid {
public:
    // New size; every cell empty. A grid of the same size keeps its cells' storage.
    void resize(int columns, int rows);
    int column_count() const { return columns_; }
    int row_count() const { return rows_; }

    // Out-of-range cells read as empty text and ignore writes.
    const std::string& cell(int column, int row) const;
    void set_cell(int column, int row, std::string text);
    // The same as set_cell, copying into the cell's own storage.
    void assign_cell(int column, int row, std::string_view text);

    // Rows 1 ... last get empty text in every column, column 0 included; row 0 stays.
    void clear_rows();

private:
    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::string> cells_; // row-major
};

} // namespace kaltrix
