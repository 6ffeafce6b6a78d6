#pragma once
// Controls of the forms that Qt has no direct counterpart for: a classic group box, a radio group
// (a framed list of radio buttons in columns, which may have no item selected) and a lamp (a filled
// rectangle with a black border).
#include <QButtonGroup>
#include <QColor>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace kaltrix {

// A group box drawn the classic way: an etched frame whose top line runs through the middle
// of the caption.
class group_box : public QGroupBox {
    Q_OBJECT
public:
    group_box(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

class radio_group : public group_box {
    Q_OBJECT
public:
    radio_group(const QString& caption, int columns, QWidget* parent);

    // All items removed, then these added in order; none selected afterwards.
    void set_items(const QStringList& items);
    QStringList items() const;
    int count() const { return static_cast<int>(buttons_.size()); }
    QString item_text(int index) const;
    QRadioButton* button(int index) const;

    // -1: no item selected.
    int item_index() const;
    // Selects an item (or none, with -1) without counting as a click.
    void set_item_index(int index);
    // What a user's click on an item does: selects it and, when that changes the selection,
    // emits clicked().
    void click_item(int index);

signals:
    // A user chose an item other than the selected one.
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Items in columns, filled column by column, sharing the height below the caption.
    void arrange();

    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
    int columns_;
    int pressed_from_ = -1; // the selection when the current click began
};

class lamp : public QWidget {
    Q_OBJECT
public:
    explicit lamp(QWidget* parent, QColor fill = QColor(255, 0, 0));
    QColor fill() const { return fill_; }
    void set_fill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

} // namespace kaltrix
