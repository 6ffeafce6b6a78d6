#include "editor/string_grid.h"

#include <algorithm>
#include <utility>

namespace kaltrix {

namespace {
const std::string empty_text;
} // namespace

void string_grid::resize(int columns, int rows) {
    columns_ = std::max(columns, 0);
    rows_ = std::max(rows, 0);
    // assign() keeps the capacity, so a layout of the same size costs no new allocation.
    cells_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
                  std::string());
}

const std::string& string_grid::cell(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
        return empty_text;
    }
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

void string_grid::clear_rows() {
    if (rows_ <= 1) {
        return;
    }
    const auto first = cells_.begin() + columns_;
    std::for_each(first, cells_.end(), [](std::string& text) { text.clear(); });
}

} // namespace kaltrix
