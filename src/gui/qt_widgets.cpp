/*
 * Paints an etched frame with a caption, lays out radio buttons inside it in columns, and paints a
 * bordered colour rectangle. A button's place in the list is also its id in the exclusive group,
 * so the checked id serves directly as the selected index. The layout is computed again when the
 * items, the size or the font change.
 */
#include "gui/qt_widgets.h"
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace kaltrix {

void group_box::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    // Two pixels are kept free: drawRect with a one-pixel pen reaches one pixel past the
    // rectangle, and the light copy is shifted by one more.
    const QRect frame(0, top, width() - 2, height() - top - 2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));
    const QString caption = title();
    if (!caption.isEmpty()) {
        const QRect text(8, 0, fm.horizontalAdvance(caption) + 2, fm.height());
        // Cuts the frame line behind the caption, so it has to come after both rectangles.
        p.fillRect(text, palette().color(QPalette::Window));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, caption);
    }
}

radio_group::radio_group(const QString& caption, int columns, QWidget* parent)
    : group_box(caption, parent), group_(this), columns_(std::max(1, columns)) {
    group_.setExclusive(true);
    // The press comes before the button is checked, so this still reads the old selection; by the
    // time of the click it is gone.
    connect(&group_, &QButtonGroup::idPressed, this, [this](int) { pressed_from_ = item_index(); });
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id != pressed_from_) {
            emit clicked();
        }
    });
}

void radio_group::set_items(const QStringList& items) {
    for (QRadioButton* b : buttons_) {
        group_.removeButton(b);
        delete b;
    }
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_.addButton(b, i);
        buttons_.push_back(b);
        // A child added to a parent already on screen stays hidden until shown.
        b->show();
    }
    arrange();
}

QStringList radio_group::items() const {
    QStringList list;
    for (const QRadioButton* b : buttons_) {
        list << b->text();
    }
    return list;
}

QString radio_group::item_text(int index) const {
    const QRadioButton* b = button(index);
    return b ? b->text() : QString();
}

QRadioButton* radio_group::button(int index) const {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return buttons_[static_cast<std::size_t>(index)];
}

int radio_group::item_index() const {
    return group_.checkedId();
}

void radio_group::set_item_index(int index) {
    // An index outside the list gives no button and so clears the selection, just as -1 does.
    QRadioButton* b = button(index);
    if (b) {
        b->setChecked(true);
        return;
    }
    // An exclusive group never lets its last checked button go; for a moment it is not one.
    if (QAbstractButton* checked = group_.checkedButton()) {
        group_.setExclusive(false);
        checked->setChecked(false);
        group_.setExclusive(true);
    }
}

void radio_group::click_item(int index) {
    if (QRadioButton* b = button(index)) {
        b->click();
    }
}

void radio_group::resizeEvent(QResizeEvent* event) {
    group_box::resizeEvent(event);
    arrange();
}

void radio_group::changeEvent(QEvent* event) {
    group_box::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        arrange();
    }
}

void radio_group::arrange() {
    const int n = count();
    if (n == 0) {
        return;
    }
    const int text_height = QFontMetrics(font()).height();
    // Rounded up: 5 items in 2 columns give 3 per column, items 0 to 2 and then 3 and 4.
    const int per_column = (n + columns_ - 1) / columns_;
    const int column_width = (width() - 10) / columns_;
    const int room = height() - text_height - 5;
    const int row_height = std::max(1, room / per_column);
    // Half of the pixels left over by the division go above the first row: a room of 80 for 3 rows
    // gives rows of 26 and 1 extra pixel on top.
    const int top = text_height + 1 + (room % per_column) / 2;
    for (int i = 0; i < n; ++i) {
        buttons_[static_cast<std::size_t>(i)]->setGeometry((i / per_column) * column_width + 8,
                                                           (i % per_column) * row_height + top,
                                                           column_width, row_height);
    }
}

lamp::lamp(QWidget* parent, QColor fill) : QWidget(parent), fill_(fill) {}

void lamp::set_fill(const QColor& fill) {
    if (fill != fill_) {
        fill_ = fill;
        update();
    }
}

void lamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fill_);
    // One pixel less each way, or the right and bottom border would fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kaltrix
