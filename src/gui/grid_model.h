#pragma once
// StringGrid1's cells for the view: a thin table model over string_grid, which holds them.
// Row 0 (titles) and column 0 (row numbers) are cells like any other and are also given as
// the header texts, which the grid window shows as its fixed row and column.
#include "editor/string_grid.h"
#include <QAbstractTableModel>
#include <QColor>
#include <QRect>
#include <functional>
#include <optional>
#include <string>

namespace kaltrix {

class grid_model : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit grid_model(QObject* parent = nullptr);

    const string_grid& grid() const { return grid_; }

    // A new layout: every cell empty. A new size resets the views (true); the same size
    // again is one dataChanged over the whole grid (false).
    bool resize(int columns, int rows);
    // A bulk change of the cells, followed by one dataChanged over the whole grid. A change
    // that resizes the grid resets the views instead.
    void edit(const std::function<void(string_grid&)>& change);
    // One cell, shown at once; out-of-range cells are ignored.
    void set_cell(int column, int row, std::string text);
    // One cell, stored at once but announced to the views only by the next
    // announce_later_cells, together with every other cell changed so: a read fills
    // 140000 cells, and one dataChanged per cell would cost more than the read.
    void set_cell_later(int column, int row, std::string text);
    void announce_later_cells();

    // While locked (an operation of the window runs) no cell takes an edit from the view;
    // the core's own changes above still come through.
    void set_locked(bool locked) { locked_ = locked; }
    bool locked() const { return locked_; }

    // The background of a cell (column, row), or an invalid colour for the plain one.
    void set_tint(std::function<QColor(int, int)> tint) { tint_ = std::move(tint); }
    // The views repaint every cell, as after a change of the tints.
    void announce_tints();

    // Rows 1 ... and columns 1 ... are editable; row 0 and column 0 are fixed.
    static bool is_fixed(const QModelIndex& index) {
        return index.row() == 0 || index.column() == 0;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // A cell of grid row `row` is about to take an edit from the view (it still holds its
    // old text), and has taken it.
    void cell_about_to_be_edited(int row, int column);
    void cell_edited(int row, int column);

private:
    bool holds(const QModelIndex& index) const;
    void announce_all();

    string_grid grid_;
    bool locked_ = false;
    std::optional<QRect> pending_; // cells changed by set_cell_later, not yet announced
    std::function<QColor(int, int)> tint_;
};

} // namespace kaltrix
