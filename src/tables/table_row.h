// t_base — one record of a table (unit T_base)
#pragma once
#include "tables/cell.h"
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kaltrix {

// A sparse map from column index to cell, kept as a vector sorted by column: rows are
// filled in column order, so storing is an append and a 14000-row table costs one
// allocation per row instead of one per cell.
class cell_map {
public:
    using value_type = std::pair<std::int32_t, el_tab>;
    using const_iterator = std::vector<value_type>::const_iterator;

    const_iterator begin() const { return cells_.begin(); }
    const_iterator end() const { return cells_.end(); }
    std::size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }

    const_iterator lower_bound(std::int32_t column) const {
        return std::lower_bound(
            cells_.begin(), cells_.end(), column,
            [](const value_type& cell, std::int32_t c) { return cell.first < c; });
    }
    const_iterator find(std::int32_t column) const {
        auto it = lower_bound(column);
        return it != cells_.end() && it->first == column ? it : cells_.end();
    }
    void insert_or_assign(std::int32_t column, el_tab cell);
    void reserve(std::size_t n) { cells_.reserve(n); }

private:
    std::vector<value_type> cells_;
};

// One row of cells, sparse: a column without an entry reads as empty text. column_count is
// the row's declared width and is not tied to the cells stored.
class t_base {
public:
    t_base() = default;
    explicit t_base(std::int32_t column_count) : column_count_(column_count) {}

    std::int32_t get_column_count() const { return column_count_; }
    void set_cell(std::int32_t column, std::string text);
    std::string get_cell(std::int32_t column) const;
    // The stored text, or an empty string; no copy.
    const std::string& cell(std::int32_t column) const;
    const cell_map& cells() const { return cells_; }

private:
    std::int32_t column_count_ = 0;
    cell_map cells_;
};

// The row as a write record carries it: every one of the first `columns` cells in column
// order, each followed by ';'.
std::string write_record_text(const t_base& row, std::int32_t columns);

} // namespace kaltrix
