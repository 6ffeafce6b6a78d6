#pragma once
// How StringGrid1 draws its cells, editable and fixed alike, and how it reports typing.
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>

class QPainter;

namespace kaltrix {

// StringGrid1DrawCell: fills rect with the canvas's current brush, then draws text in rect
// shrunk by 3 pixels on every side, centred horizontally from the top edge, without word
// wrap and clipped to that rectangle, in the canvas's current font and pen. CR LF, LF and a
// lone CR each break the line. A missing grid is a programming error.
void StringGrid1DrawCell(const QWidget* StringGrid, QPainter& canvas, const QRect& rect,
                         const QString& text);

// The delegate of StringGrid1's editable cells: plain cells on the base colour (or the tint
// the model gives as their background), selected ones (the current one among them) on the
// highlight, the current cell framed in the text colour (the mid colour while the grid has no
// focus), and a line edit as the in-place editor, which takes nothing a register record
// cannot carry (cell_from_utf8).
class cell_delegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int current_frame_width = 2;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

signals:
    // A key press that produces a character, inside an open in-place editor.
    void character_typed(const QString& text);
    // The in-place editor refused a character (typed or pasted into it).
    void input_refused();

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;
};

// The fixed title row and row-number column: header sections drawn as fixed cells, with the
// texts of the model's row 0 and column 0.
class fixed_cell_header : public QHeaderView {
    Q_OBJECT
public:
    using QHeaderView::QHeaderView;

    // One fixed cell: button face, text as StringGrid1DrawCell draws it, a dark line on the
    // right and bottom edges.
    static void paint_fixed_cell(const QWidget* grid, QPainter& painter, const QRect& rect,
                                 const QString& text, const QPalette& palette);

    // The sections show the header texts of the model the view hands on here.
    void setModel(QAbstractItemModel* titles) override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // Sections never size to their texts here (fixed row height, widths set by the layout),
    // so measuring them, which the view does for hundreds of rows at every new layout, is
    // skipped.
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    QPointer<QAbstractItemModel> titles_; // the model the view handed on
};

} // namespace kaltrix
