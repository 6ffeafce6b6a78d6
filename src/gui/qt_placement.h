#pragma once
// Windows that fit the screen they open on, and controls that follow a window's resizing.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace kaltrix {

// Moves window so that its frame lies at top_left, shifted as little as needed to lie wholly
// within the available area of the screen its middle would be on (the primary one when it
// is on none); a resizable
// window larger than that area is first made smaller, down to its minimum size, and a
// window that still does not fit is centred on the area.
void place_on_screen(QWidget& window, QPoint top_left);

// The room for the window's client area on the screen a frame at top_left would be on.
QSize room_on_screen(const QWidget& window, QPoint top_left);

// Puts the window's controls, laid out for its present size, on a page of that size that
// scrolls inside the window, so that a window made smaller keeps every control within reach.
void scroll_controls(QWidget& window);

// The same for a window centred over another (its owner).
void centre_over(QWidget& window, const QWidget& owner);

// Where a frame wanted at frame_wanted goes within area: moved as little as needed to lie
// inside it, or centred on it along a side it is longer than.
QRect fitted_frame(QRect frame_wanted, QRect area);

// Controls laid out for a window of a base client size that follow the window's resizing:
// each of a control's four edges either keeps its distance from the window's left or top
// side or moves with its right or bottom side.
class follow_layout {
public:
    enum edge : unsigned {
        left = 1,  // the left edge moves with the window's right side
        top = 2,   // the top edge moves with the window's bottom side
        right = 4, // the right edge moves with the window's right side
        bottom = 8,
        // Common kinds: a control that only moves, one that takes the new room.
        move_right = left | right,
        move_down = top | bottom,
        grow = right | bottom,
    };

    follow_layout() = default;
    explicit follow_layout(QSize base) : base_(base) {}
    // The control's geometry now is its place at the base size.
    void add(QWidget* control, unsigned edges);
    // Every control placed for a client area of this size.
    void apply(QSize size) const;

private:
    struct entry {
        QWidget* control;
        QRect base;
        unsigned edges;
    };
    QSize base_;
    std::vector<entry> entries_;
};

} // namespace kaltrix
