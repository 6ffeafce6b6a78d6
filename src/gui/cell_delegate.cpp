#include "gui/cell_delegate.h"

#include "editor/cell_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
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
    canvas.fillRect(rect, canvas.brush());
    const QRect inner = rect.adjusted(3, 3, -3, -3);
    if (inner.isEmpty() || text.isEmpty()) {
        return;
    }
    QString lines = text;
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
        auto* self = const_cast<cell_delegate*>(this);
        line->setValidator(new cell_validator(line, [self] { emit self->input_refused(); }));
    }
    return editor;
}

void cell_delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool focused = (opt.state & QStyle::State_HasFocus) != 0;
    const bool selected = (opt.state & QStyle::State_Selected) != 0 && !focused;
    const QPalette::ColorGroup group =
        (opt.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;

    painter->save();
    painter->setFont(opt.font);
    const QVariant tint = index.data(Qt::BackgroundRole);
    if (!selected && tint.canConvert<QColor>() && tint.value<QColor>().isValid()) {
        painter->setBrush(tint.value<QColor>());
    } else {
        painter->setBrush(
            opt.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    }
    painter->setPen(
        opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    StringGrid1DrawCell(opt.widget, *painter, opt.rect, opt.text);
    if (focused) {
        QStyleOptionFocusRect frame;
        frame.QStyleOption::operator=(opt);
        frame.rect = opt.rect.adjusted(1, 1, -1, -1);
        frame.backgroundColor = opt.palette.color(group, QPalette::Base);
        const QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, opt.widget);
    }
    painter->restore();
}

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
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.restore();
}

void fixed_cell_header::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid() || model() == nullptr) {
        return;
    }
    painter->setFont(font());
    const QString text = model()->headerData(logicalIndex, orientation()).toString();
    paint_fixed_cell(parentWidget(), *painter, rect, text, palette());
}

QSize fixed_cell_header::sectionSizeFromContents(int) const {
    return {defaultSectionSize(), defaultSectionSize()};
}

} // namespace kaltrix
