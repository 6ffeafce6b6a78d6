// t_base — one record of a table (unit T_base)
#include "tables/table_row.h"

#include <utility>

namespace kaltrix {

// Stores a row's cells sorted by column and writes them out as ';'-terminated text, with lookups
// that rely on that order.
void cell_map::insert_or_assign(std::int32_t column, el_tab cell) {
    if (cells_.empty() || cells_.back().first < column) {
        cells_.emplace_back(column, std::move(cell));
        return;
    }
    auto it = std::lower_bound(cells_.begin(), cells_.end(), column,
                               [](const value_type& c, std::int32_t col) { return c.first < col; });
    if (it != cells_.end() && it->first == column) {
        it->second = std::move(cell);
    } else {
        // Inserting at the lower bound keeps the order: column 3 put into 1, 5 lands before 5.
        cells_.emplace(it, column, std::move(cell));
    }
}

void t_base::set_cell(std::int32_t column, std::string text) {
    // A negative width cast to size_t would be huge and make reserve throw.
    if (cells_.empty() && column_count_ > 0) {
        cells_.reserve(static_cast<std::size_t>(column_count_));
    }
    cells_.insert_or_assign(column, el_tab(std::move(text)));
}

std::string t_base::get_cell(std::int32_t column) const {
    return cell(column);
}

const std::string& t_base::cell(std::int32_t column) const {
    // Static, so the returned reference outlives the call.
    static const std::string empty;
    auto it = cells_.find(column);
    return it == cells_.end() ? empty : it->second.text();
}

std::string write_record_text(const t_base& row, std::int32_t columns) {
    std::string text;
    // Gaps still get their ';': only column 1 set to "a", with columns 3, gives ";a;;".
    for (std::int32_t j = 0; j < columns; ++j) {
        text += row.cell(j);
        text += ';';
    }
    return text;
}

} // namespace kaltrix
