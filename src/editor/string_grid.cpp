/*
 * Holds the cells in one flat vector, row after row, whose length is the column count times the
 * row count; resize() sets all three together. Reads and writes check the column and row first and
 * then compute the same index, so an out-of-range position never reaches the vector.
 */
#include "editor/string_grid.h"

#include <algorithm>
#include <utility>

namespace kaltrix {

namespace {
// cell() returns a reference, so the text for a position outside the grid has to outlive the call.
const std::string empty_text;
} // namespace

void string_grid::resize(int columns, int rows) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    if (columns == columns_ && rows == rows_) {
        // The same layout again (a table shown anew after a read, say): the cells keep
        // their storage, so filling them again allocates nothing.
        std::for_each(cells_.begin(), cells_.end(), [](std::string& text) { text.clear(); });
        return;
    }
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
                  std::string());
}

const std::string& string_grid::cell(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
        return empty_text;
    }
    // With 4 columns, column 2 of row 3 is at 3 * 4 + 2 = 14.
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                  static_cast<std::size_t>(column)];
}

void string_grid::set_cell(int column, int row, std::string text) {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
        return;
    }
    cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column)] = std::move(text);
}

void string_grid::assign_cell(int column, int row, std::string_view text) {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
        return;
    }
    cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column)]
        .assign(text);
}

void string_grid::clear_rows() {
    // With no rows the vector is empty even if columns_ is not 0, and begin() + columns_ would
    // point past its end.
    if (rows_ <= 1) {
        return;
    }
    const auto first = cells_.begin() + columns_;
    std::for_each(first, cells_.end(), [](std::string& text) { text.clear(); });
}

} // namespace kaltrix
