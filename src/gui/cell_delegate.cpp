/*
 * Paints the grid's editable cells and its fixed title and number cells through one shared
 * routine, and filters what the in-place editor accepts. StringGrid1DrawCell uses the font, brush
 * and pen it finds on the canvas, so cell_delegate::paint and paint_fixed_cell set these first and
 * restore the painter afterwards. The editor gets a validator that tests its text with
 * cell_from_utf8. Refusals and key presses leave the delegate as signals, which the window turns
 * into status text and state changes.
 */
#include "gui/cell_delegate.h"

#include "editor/cell_guard.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QValidator>

#include <functional>
#include <utility>

namespace kaltrix {

void StringGrid1DrawCell(const QWidget* StringGrid, QPainter& canvas, const QRect& rect,
                         const QString& text) {
    Q_ASSERT_X(StringGrid != nullptr, "f_tabl", "StringGrid != NULL");
    if (StringGrid == nullptr) {
        return;
    }
    // The fill comes before the early return, so that an empty or very small cell still gets its
    // background.
    canvas.fillRect(rect, canvas.brush());
    // A cell of 80 by 24 leaves 74 by 18 for the text; one 6 pixels wide or less leaves nothing to
    // draw in.
    const QRect inner = rect.adjusted(3, 3, -3, -3);
    if (inner.isEmpty() || text.isEmpty()) {
        return;
    }
    QString lines = text;
    // CR LF has to be folded first: replacing lone CRs before it would turn one line end into two.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    canvas.save();
    canvas.setClipRect(inner, Qt::IntersectClip);
    canvas.drawText(inner, Qt::AlignHCenter | Qt::AlignTop, lines);
    canvas.restore();
}

namespace {

// Refuses every text of which a character would not reach the register as it is.
class cell_validator : public QValidator {
public:
    cell_validator(QObject* parent, std::function<void()> on_refused)
        : QValidator(parent), on_refused_(std::move(on_refused)) {}
    // There is no Intermediate answer, so a refused change is dropped whole and the line edit
    // keeps its earlier text. A paste with one bad character therefore inserts nothing.
    State validate(QString& input, int&) const override {
        if (cell_from_utf8(input.toStdString())) {
            return Acceptable;
        }
        on_refused_();
        return Invalid;
    }

private:
    std::function<void()> on_refused_;
};

} // namespace

QWidget* cell_delegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // createEditor is const but emitting a signal needs a non-const object, hence the cast.
        // The line edit owns the validator, which goes away with it.
        auto* self = const_cast<cell_delegate*>(this);
        line->setValidator(new cell_validator(line, [self] { emit self->input_refused(); }));
    }
    return editor;
}

void cell_delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (opt.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
    // The current cell is framed whether or not the view has the focus, and whatever the
    // style would draw for it: several styles draw no focus frame at all, and typing or a
    // paste goes there.
    const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
    const bool current =
        view != nullptr ? view->currentIndex() == index : (opt.state & QStyle::State_HasFocus) != 0;

    painter->save();
    painter->setFont(opt.font);
    const QVariant tint = index.data(Qt::BackgroundRole);
    // Selection wins over the tint: a selected tinted cell shows the highlight. A model that
    // returns no colour leads to the base brush.
    if (!selected && tint.canConvert<QColor>() && tint.value<QColor>().isValid()) {
        painter->setBrush(tint.value<QColor>());
    } else {
        painter->setBrush(
            opt.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    }
    painter->setPen(
        opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    StringGrid1DrawCell(opt.widget, *painter, opt.rect, opt.text);
    if (current) {
        const bool focused = view == nullptr || view->hasFocus();
        QPen frame(opt.palette.color(group, focused ? QPalette::Text : QPalette::Mid));
        frame.setWidth(current_frame_width);
        frame.setJoinStyle(Qt::MiterJoin);
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on the path: inset by half its width, the frame lies inside.
        const qreal half = current_frame_width / 2.0;
        // With a width of 2, half is 1.0 and the frame covers the two outermost pixels on each
        // side, without spilling into neighbouring cells.
        painter->drawRect(QRectF(opt.rect).adjusted(half, half, -half, -half));
    }
    painter->restore();
}

// The filter only observes: the signal goes out before the editor handles the key, so a character
// the validator then refuses is reported too. The base class must still get the event, as it
// handles the keys that commit or cancel the edit.
bool cell_delegate::eventFilter(QObject* editor, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (!key->text().isEmpty()) {
            emit character_typed(key->text());
        }
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}

void fixed_cell_header::paint_fixed_cell(const QWidget* grid, QPainter& painter, const QRect& rect,
                                         const QString& text, const QPalette& palette) {
    painter.save();
    painter.setBrush(palette.brush(QPalette::Button));
    painter.setPen(palette.color(QPalette::ButtonText));
    StringGrid1DrawCell(grid, painter, rect, text);
    // The edge lines come after the cell's fill, which would cover them. QRect's right and bottom
    // are the last pixels inside, so the lines stay within the section.
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.restore();
}

void fixed_cell_header::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid() || titles_ == nullptr) {
        return;
    }
    painter->setFont(font());
    const QString text = titles_->headerData(logicalIndex, orientation()).toString();
    paint_fixed_cell(parentWidget(), *painter, rect, text, palette());
}

void fixed_cell_header::setModel(QAbstractItemModel* titles) {
    QHeaderView::setModel(titles);
    // The guarded pointer turns null when the model is destroyed, and paintSection then draws
    // nothing.
    titles_ = titles;
}

QSize fixed_cell_header::sectionSizeFromContents(int) const {
    return {defaultSectionSize(), defaultSectionSize()};
}

} // namespace kaltrix
