/*
 * Window geometry is worked out here in frame coordinates: a client size is grown by the frame's
 * margins, a screen is picked from the resulting rectangle, and the frame is shifted into that
 * screen's available area. Centring over an owner only computes a top-left corner and passes it on
 * to the general placement, which may also shrink a resizable window. Two further helpers deal
 * with the controls inside a window, one by moving them onto a scrolling page, the other by
 * recomputing their rectangles from recorded ones.
 */
#include "gui/qt_placement.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace kaltrix {

namespace {

// A window not shown yet has no frame: what a window manager commonly adds, so that the
// title bar and the borders land on the screen too.
QMargins frame_margins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    if (window.isVisible() && frame != client) {
        return {client.left() - frame.left(), client.top() - frame.top(),
                frame.right() - client.right(), frame.bottom() - client.bottom()};
    }
    return {4, 28, 4, 4};
}

// The screen under the window's middle, else under its top-left corner, else the primary.
QScreen* screen_for(const QRect& frame) {
    for (const QPoint point : {frame.center(), frame.topLeft()}) {
        if (QScreen* screen = QGuiApplication::screenAt(point)) {
            return screen;
        }
    }
    // Null when the application has no screen, so callers check the result.
    return QGuiApplication::primaryScreen();
}

// One axis at a time. With an area of 0 to 1920, a length of 400 wanted at 1800 starts at 1520; a
// length of 2000 starts at -40, overhanging equally at both ends. The first branch also keeps
// std::clamp's upper bound from falling below its lower one, which would be undefined.
int fitted_start(int wanted, int length, int area_start, int area_length) {
    if (length > area_length) {
        return area_start + (area_length - length) / 2;
    }
    return std::clamp(wanted, area_start, area_start + area_length - length);
}

} // namespace

QRect fitted_frame(QRect frame_wanted, QRect area) {
    return {fitted_start(frame_wanted.left(), frame_wanted.width(), area.left(), area.width()),
            fitted_start(frame_wanted.top(), frame_wanted.height(), area.top(), area.height()),
            frame_wanted.width(), frame_wanted.height()};
}

QSize room_on_screen(const QWidget& window, QPoint top_left) {
    const QMargins margins = frame_margins(window);
    const QScreen* screen = screen_for(QRect(top_left, window.size().grownBy(margins)));
    if (screen == nullptr) {
        // Without a screen the window's own size counts as the room, so a caller comparing the two
        // finds that it fits.
        return window.size();
    }
    const QRect area = screen->availableGeometry();
    return {area.width() - margins.left() - margins.right(),
            area.height() - margins.top() - margins.bottom()};
}

void scroll_controls(QWidget& window) {
    auto* page = new QWidget;
    page->setFixedSize(window.size());
    // A copy, because setParent below takes entries out of the window's own child list during the
    // loop. Child windows such as dialogs stay where they are.
    const QObjectList children = window.children();
    for (QObject* child : children) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control != nullptr && !control->isWindow()) {
            control->setParent(page);
        }
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void place_on_screen(QWidget& window, QPoint top_left) {
    const QMargins margins = frame_margins(window);
    // The screen the window's middle would be on: a window centred over another opens on
    // that one's screen even when its left part reaches onto the next.
    const QScreen* screen = screen_for(QRect(top_left, window.size().grownBy(margins)));
    if (screen == nullptr) {
        window.move(top_left);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize room(area.width() - margins.left() - margins.right(),
                     area.height() - margins.top() - margins.bottom());
    if (window.minimumSize() != window.maximumSize()) {
        // The minimum size is applied last and wins over the room: a height of 900 with room for
        // 700 and a minimum of 800 becomes 800.
        const QSize smaller = window.size().boundedTo(room).expandedTo(window.minimumSize());
        if (smaller != window.size()) {
            window.resize(smaller);
        }
    }
    // Measured again, since the resize above may have changed the size.
    const QSize frame_size = window.size().grownBy(margins);
    const QRect frame = fitted_frame(QRect(top_left, frame_size), area);
    window.move(frame.topLeft());
}

void centre_over(QWidget& window, const QWidget& owner) {
    const QMargins margins = frame_margins(window);
    const QSize frame_size = window.size().grownBy(margins);
    const QPoint centre = owner.frameGeometry().center();
    place_on_screen(window, centre - QPoint(frame_size.width() / 2, frame_size.height() / 2));
}

void follow_layout::add(QWidget* control, unsigned edges) {
    // The pointer is kept without ownership, so the control must still exist whenever apply runs.
    entries_.push_back({control, control->geometry(), edges});
}

void follow_layout::apply(QSize size) const {
    // Differences are taken from the base size, not the previous one, so repeated resizing adds up
    // no error. From a base width of 400 to 500, dx is 100: a control spanning 10 to 89 with grow
    // then spans 10 to 189, with move_right 110 to 189.
    const int dx = size.width() - base_.width();
    const int dy = size.height() - base_.height();
    for (const entry& e : entries_) {
        const auto moved = [&](unsigned which, int by) { return (e.edges & which) != 0 ? by : 0; };
        e.control->setGeometry(
            QRect(QPoint(e.base.left() + moved(left, dx), e.base.top() + moved(top, dy)),
                  QPoint(e.base.right() + moved(right, dx), e.base.bottom() + moved(bottom, dy))));
    }
}

} // namespace kaltrix
