/*
 * Records edits of the grid as differences between two states, so that they can be taken back and
 * made again. A snapshot taken before an edit copies the cells, marks, changed flags and has_data;
 * once the edit is done, record compares that copy with the live state and keeps what differs.
 * undo and redo run the same apply in opposite directions and pass the step between two stacks.
 * The snapshot must therefore exist before the edit touches anything.
 */
#include "editor/edit_history.h"

#include "editor/changed_rows.h"
#include "editor/string_grid.h"
#include "tables/table.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kaltrix {

namespace {

bool is_changed(const edit_source& state, std::int32_t model_row) {
    return state.changed.of(state.table).contains(model_row);
}

// mark and unmark count rows as the grid does, so model row 4 is passed as the range 5 ... 5.
void set_changed(const edit_target& target, std::int32_t model_row, bool changed) {
    if (changed) {
        target.changed.mark(target.table, model_row + 1, model_row + 1);
    } else {
        target.changed.unmark(target.table, model_row + 1, model_row + 1);
    }
}

// Takes the step back (undoing) or again. A row whose text the step changes and which
// something else marked anew since (a write, a save) counts as edited and changed: its text
// matches neither what was written nor what was saved.
void apply(const grid_edit& step, const edit_target& target, bool undoing) {
    std::vector<std::int32_t> text_rows; // in order, as step_to takes the cells
    for (const cell_change& cell : step.cells) {
        target.grid.set_cell(cell.column, cell.row, undoing ? cell.before : cell.after);
        // step_to lists the cells row by row, so a look at the last entry is enough to drop
        // repeats: cells in grid rows 3, 3 and 5 give model rows 2 and 4. The binary search below
        // needs this ascending order.
        if (text_rows.empty() || text_rows.back() != cell.row - 1) {
            text_rows.push_back(cell.row - 1);
        }
    }
    for (const row_change& row : step.rows) {
        const row_mark& from = undoing ? row.mark_after : row.mark_before;
        const row_mark& to = undoing ? row.mark_before : row.mark_after;
        const bool changed_from = undoing ? row.changed_after : row.changed_before;
        const bool changed_to = undoing ? row.changed_before : row.changed_after;
        // The stored mark and flag go back only if the row still has both as the step left them. A
        // row marked anew whose text the step does not touch keeps its present state.
        if (target.marks.at(row.row) == from &&
            is_changed(target.source(), row.row) == changed_from) {
            target.marks.set(row.row, to);
            set_changed(target, row.row, changed_to);
        } else if (std::binary_search(text_rows.begin(), text_rows.end(), row.row)) {
            // Whatever the register holds now, sending the row again costs nothing; leaving
            // it out of a changed-only write could cost the edit.
            target.marks.set(row.row, {to.known, row_tint::edited});
            set_changed(target, row.row, true);
        }
    }
    const std::optional<bool>& data = undoing ? step.had_data : step.has_data;
    if (data) {
        target.table.set_has_data(*data);
    }
}

} // namespace

edit_snapshot::edit_snapshot(const edit_source& state, int first_row, int last_row)
    : first_row_(std::max(first_row, 1)), last_row_(last_row) {
    take(state);
}

// Grid row 0 holds the titles, so the last grid row is row_count() - 1, while n marks reach grid
// row n. With 11 grid rows and 14 marks the range is 1 ... 14.
edit_snapshot::edit_snapshot(const edit_source& state)
    : first_row_(1),
      last_row_(std::max(state.grid.row_count() - 1, static_cast<int>(state.marks.all().size()))) {
    take(state);
}

void edit_snapshot::take(const edit_source& state) {
    columns_ = state.grid.column_count();
    had_data_ = state.table.get_has_data();
    // An empty range still has its has_data stored above, so a step from it can carry a change of
    // that flag alone.
    if (last_row_ < first_row_) {
        return;
    }
    const std::size_t rows = static_cast<std::size_t>(last_row_ - first_row_) + 1;
    cells_.reserve(rows * static_cast<std::size_t>(columns_));
    marks_.reserve(rows);
    changed_.reserve(rows);
    for (int r = first_row_; r <= last_row_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            cells_.push_back(state.grid.cell(c, r));
        }
        marks_.push_back(state.marks.at(r - 1));
        changed_.push_back(is_changed(state, r - 1));
    }
}

grid_edit edit_snapshot::step_to(const edit_source& state) const {
    grid_edit step;
    // With another column count the row-major positions no longer match the grid, so rows and
    // cells are left out and has_data alone is compared.
    if (last_row_ >= first_row_ && state.grid.column_count() == columns_) {
        for (int r = first_row_; r <= last_row_; ++r) {
            const auto i = static_cast<std::size_t>(r - first_row_);
            bool text_changed = false;
            for (int c = 0; c < columns_; ++c) {
                // With first_row_ 2 and 4 columns, the cell in column 1 of row 4 is at 2 * 4 + 1 =
                // 9.
                const std::string& before =
                    cells_[i * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c)];
                const std::string& after = state.grid.cell(c, r);
                if (before != after) {
                    step.cells.push_back({c, r, before, after});
                    text_changed = true;
                }
            }
            const row_mark mark = state.marks.at(r - 1);
            const bool changed = is_changed(state, r - 1);
            // A row with new text is listed even if its mark and flag stayed the same: apply walks
            // step.rows, and could not otherwise flag the row after a later write marked it anew.
            if (text_changed || mark != marks_[i] || changed != changed_[i]) {
                step.rows.push_back({r - 1, marks_[i], mark, changed_[i], changed});
            }
        }
    }
    if (state.table.get_has_data() != had_data_) {
        step.had_data = had_data_;
        step.has_data = state.table.get_has_data();
    }
    return step;
}

void edit_history::record(const edit_snapshot& before, const edit_source& state) {
    grid_edit step = before.step_to(state);
    // step_to sets had_data and has_data together, so testing one covers both. Returning here also
    // keeps the undone steps available for redo when nothing changed.
    if (step.cells.empty() && step.rows.empty() && !step.has_data) {
        return;
    }
    done_.push_back(std::move(step));
    undone_.clear();
}

const grid_edit* edit_history::undo(const edit_target& target) {
    if (done_.empty()) {
        return nullptr;
    }
    apply(done_.back(), target, true);
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return &undone_.back();
}

const grid_edit* edit_history::redo(const edit_target& target) {
    if (undone_.empty()) {
        return nullptr;
    }
    apply(undone_.back(), target, false);
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return &done_.back();
}

void edit_history::clear() {
    done_.clear();
    undone_.clear();
}

} // namespace kaltrix
