#pragma once
// The grid's edits since it was last laid out (a read, an open, a table chosen), to undo and
// redo: typing, a paste, "Очистить таблицу". Each step keeps the cells it changed and, for
// every row it touched, the row's mark and changed state, each before and after, so that an
// undone edit shows its rows as they were shown before it. A row that something outside the
// history (a write, a save) marked anew since counts as edited once its text goes back: it
// no longer matches what the register or the file holds.
#include "editor/row_marks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaltrix {

class changed_rows;
class string_grid;
class t;

// What an edit looks at: the grid's cells and, by the table, its row marks, its changed rows
// and its has_data.
struct edit_source {
    const string_grid& grid;
    const row_marks& marks;
    const changed_rows& changed;
    const t& table;
};

// The same, to change: where an undo or redo puts what it takes back.
struct edit_target {
    string_grid& grid;
    row_marks& marks;
    changed_rows& changed;
    t& table;

    edit_source source() const { return {grid, marks, changed, table}; }
};

struct cell_change {
    int column; // grid cell
    int row;
    std::string before;
    std::string after;
};

struct row_change {
    std::int32_t row; // model row (grid row - 1)
    row_mark mark_before;
    row_mark mark_after;
    bool changed_before;
    bool changed_after;
};

// One undoable edit.
struct grid_edit {
    std::vector<cell_change> cells;
    std::vector<row_change> rows;
    std::optional<bool> had_data; // has_data before and after, where the edit set it
    std::optional<bool> has_data;
};

// Grid rows first ... last as they stood before an edit of them.
class edit_snapshot {
public:
    edit_snapshot(const edit_source& state, int first_row, int last_row);
    // Every row of the grid and of the marks.
    explicit edit_snapshot(const edit_source& state);

    // The step from this state to the state now; empty when nothing changed.
    grid_edit step_to(const edit_source& state) const;

private:
    void take(const edit_source& state);

    int first_row_;
    int last_row_;
    int columns_ = 0;
    std::vector<std::string> cells_; // rows first ... last, row-major, columns 0 ... on
    std::vector<row_mark> marks_;
    std::vector<bool> changed_;
    bool had_data_ = false;
};

class edit_history {
public:
    // Keeps the edit from `before` to the state now as the newest step, if it changed
    // anything; the steps undone before it can no longer be redone.
    void record(const edit_snapshot& before, const edit_source& state);

    bool can_undo() const { return !done_.empty(); }
    bool can_redo() const { return !undone_.empty(); }
    // The newest step taken back (or the last one undone made again); nullptr when there is
    // none. The step stays valid until the history changes.
    const grid_edit* undo(const edit_target& target);
    const grid_edit* redo(const edit_target& target);

    void clear();

private:
    std::vector<grid_edit> done_;
    std::vector<grid_edit> undone_;
};

} // namespace kaltrix
