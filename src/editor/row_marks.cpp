/*
 * Stores marks in a vector that grows only when a non-default mark lands past its end, so a row
 * beyond the vector and a row holding the default mark read alike. Queries tolerate rows outside
 * the vector, and laid_out() brings the marks back in line with the table after a refill.
 */
#include "editor/row_marks.h"

#include "tables/table.h"

#include <algorithm>

namespace kaltrix {

row_mark row_marks::at(std::int32_t row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= marks_.size()) {
        return {};
    }
    return marks_[static_cast<std::size_t>(row)];
}

void row_marks::set(std::int32_t row, row_mark mark) {
    if (row < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(row);
    if (index >= marks_.size()) {
        // at() already gives the default for this row, so set(1000, {}) on an empty object
        // allocates nothing.
        if (mark == row_mark{}) {
            return;
        }
        marks_.resize(index + 1);
    }
    marks_[index] = mark;
}

void row_marks::set_range(std::int32_t first, std::int32_t last, row_mark mark) {
    first = std::max<std::int32_t>(first, 0);
    for (std::int32_t r = first; r <= last; ++r) {
        set(r, mark);
    }
}

void row_marks::laid_out(const t& table) {
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        row_mark& mark = marks_[i];
        const bool filled =
            table.get_has_data() && table.find_row(static_cast<std::int32_t>(i)) != nullptr;
        if (!filled) {
            mark = {};
        } else if (mark.tint == row_tint::edited) {
            // known stays set, and the unconfirmed and mismatched tints outlive a new layout.
            mark.tint = row_tint::none;
        }
    }
}

std::int64_t row_marks::count_unknown(std::int32_t first, std::int32_t last) const {
    std::int64_t unknown = 0;
    for (std::int32_t r = std::max<std::int32_t>(first, 0); r <= last; ++r) {
        // Rows past the vector's end count too: with three known rows stored, 0 ... 4 gives 2.
        unknown += at(r).known ? 0 : 1;
    }
    return unknown;
}

bool row_marks::any_edited() const {
    return any_tint(row_tint::edited);
}

bool row_marks::any_tint(row_tint tint) const {
    return std::any_of(marks_.begin(), marks_.end(),
                       [tint](const row_mark& m) { return m.tint == tint; });
}

} // namespace kaltrix
