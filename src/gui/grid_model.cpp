/*
 * Presents a string_grid to Qt's views as a table model and tells them what changed. The core's
 * changes are announced cell by cell (set_cell), gathered into one rectangle (set_cell_later, then
 * announce_later_cells) or for the whole grid (resize, edit). Edits from a view enter through
 * setData, which checks the lock and the text before it uses set_cell. Qt names cells row first
 * while string_grid takes the column first, so the arguments swap at that border.
 */
#include "gui/grid_model.h"

#include "editor/cell_guard.h"
#include "gui/qt_text.h"

#include <utility>

namespace kaltrix {

// Guards data, setData and flags: an index kept from before the grid shrank is turned away here
// instead of reading past its end.
bool grid_model::holds(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && !index.parent().isValid() &&
           index.row() < grid_.row_count() && index.column() < grid_.column_count();
}

grid_model::grid_model(QObject* parent) : QAbstractTableModel(parent) {}

bool grid_model::resize(int columns, int rows) {
    if (columns == grid_.column_count() && rows == grid_.row_count()) {
        // The shape stays: the views keep their column widths and scroll position, as a
        // string grid does when its counts are set to what they already are.
        grid_.resize(columns, rows);
        announce_all();
        return false;
    }
    beginResetModel();
    grid_.resize(columns, rows);
    endResetModel();
    return true;
}

// The shape before and after change picks the announcement: growing from 100 to 200 rows resets
// the views, while new texts alone leave their selection and scroll position as they are.
void grid_model::edit(const std::function<void(string_grid&)>& change) {
    const int columns = grid_.column_count();
    const int rows = grid_.row_count();
    change(grid_);
    if (columns != grid_.column_count() || rows != grid_.row_count()) {
        // Nothing looked at the model while change ran, so a reset still tells the views
        // all they need.
        beginResetModel();
        endResetModel();
        return;
    }
    announce_all();
}

void grid_model::announce_all() {
    const int rows = grid_.row_count();
    const int columns = grid_.column_count();
    // Without rows or columns there is no valid corner index to announce.
    if (rows == 0 || columns == 0) {
        return;
    }
    // Background is not among the roles, so a change of tints needs announce_tints as well.
    emit dataChanged(index(0, 0), index(rows - 1, columns - 1), {Qt::DisplayRole, Qt::EditRole});
    emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
    emit headerDataChanged(Qt::Vertical, 0, rows - 1);
}

void grid_model::set_cell(int column, int row, std::string text) {
    if (column < 0 || row < 0 || column >= grid_.column_count() || row >= grid_.row_count()) {
        return;
    }
    if (grid_.cell(column, row) == text) {
        return;
    }
    grid_.set_cell(column, row, std::move(text));
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
    // The corner cell (0, 0) belongs to both headers and announces both.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
    if (column == 0) {
        emit headerDataChanged(Qt::Vertical, row, row);
    }
}

void grid_model::set_cell_later(int column, int row, std::string text) {
    if (column < 0 || row < 0 || column >= grid_.column_count() || row >= grid_.row_count()) {
        return;
    }
    if (column == 0 || row == 0) {
        set_cell(column, row, std::move(text)); // the headers follow at once
        return;
    }
    if (grid_.cell(column, row) == text) {
        return;
    }
    grid_.set_cell(column, row, std::move(text));
    if (!pending_) {
        pending_ = QRect(column, row, 1, 1);
    } else {
        // The union is a bounding box with columns as x and rows as y: cells (2, 5) and (4, 9)
        // give columns 2 to 4 and rows 5 to 9. Unchanged cells in between are announced too, which
        // costs only their repainting.
        pending_ = pending_->united(QRect(column, row, 1, 1));
    }
}

void grid_model::announce_later_cells() {
    if (!pending_) {
        return;
    }
    const QRect cells = *pending_;
    // Cleared before the signal, so that a cell stored by a slot during it starts a new rectangle
    // instead of being lost.
    pending_.reset();
    // The grid may have been laid out anew meanwhile; only what still exists is announced.
    const int right = std::min(cells.right(), grid_.column_count() - 1);
    const int bottom = std::min(cells.bottom(), grid_.row_count() - 1);
    // If rows 5 to 9 are pending and the grid now has 7 rows, bottom becomes 6 and rows 5 to 6 are
    // announced; with 5 rows, bottom is 4 and nothing is left.
    if (right < cells.left() || bottom < cells.top()) {
        return;
    }
    emit dataChanged(index(cells.top(), cells.left()), index(bottom, right),
                     {Qt::DisplayRole, Qt::EditRole});
}

void grid_model::announce_tints() {
    const int rows = grid_.row_count();
    const int columns = grid_.column_count();
    // Fixed cells carry no tint, so the range starts at (1, 1), and a grid of fixed cells alone
    // has nothing to announce.
    if (rows > 1 && columns > 1) {
        emit dataChanged(index(1, 1), index(rows - 1, columns - 1), {Qt::BackgroundRole});
    }
}

int grid_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.row_count();
}

int grid_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.column_count();
}

QVariant grid_model::data(const QModelIndex& index, int role) const {
    if (!holds(index)) {
        return {};
    }
    if (role == Qt::BackgroundRole) {
        if (tint_ && !is_fixed(index)) {
            // An invalid colour becomes an empty value, on which the delegate falls back to its
            // plain background.
            const QColor colour = tint_(index.column(), index.row());
            if (colour.isValid()) {
                return colour;
            }
        }
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    return qt_text(grid_.cell(index.column(), index.row()));
}

bool grid_model::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The lock is tested here as well as in flags, because an editor opened before the lock can
    // still commit its text.
    if (role != Qt::EditRole || !holds(index) || is_fixed(index) || locked_) {
        return false;
    }
    // Nothing a register record cannot carry gets in, whichever editor offers it.
    std::optional<std::string> cell = cell_from_utf8(value.toString().toStdString());
    if (!cell) {
        return false;
    }
    // The order matters to listeners: the window takes its undo snapshot on the first signal,
    // while the old text is in place, and records the step on the second. Both are sent even when
    // the text is the same, though set_cell then announces nothing.
    emit cell_about_to_be_edited(index.row(), index.column());
    set_cell(index.column(), index.row(), std::move(*cell));
    emit cell_edited(index.row(), index.column());
    return true;
}

Qt::ItemFlags grid_model::flags(const QModelIndex& index) const {
    if (!holds(index)) {
        return Qt::NoItemFlags;
    }
    if (is_fixed(index)) {
        return Qt::ItemIsEnabled;
    }
    // Locked cells stay selectable, so they can still be copied while an operation runs.
    if (locked_) {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant grid_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        if (section >= grid_.column_count()) {
            return {};
        }
        // Horizontal section 3 shows column 3 of row 0; vertical section 3, below, shows column 0
        // of row 3.
        return qt_text(grid_.cell(section, 0));
    }
    if (section >= grid_.row_count()) {
        return {};
    }
    return qt_text(grid_.cell(0, section));
}

} // namespace kaltrix
