#pragma once
// window_operation — one long operation at a time in a window (the grid window, the logo
// window), with the close it defers and the view it keeps at screen rate.
#include <QObject>

#include <functional>

class QTimer;

namespace kaltrix {

// The message pump inside a transfer delivers clicks and closes while the operation runs:
// a second operation started from there would write into the register in the middle of a
// read, and a window closed from there would pull the grid from under the transfer. So a
// window runs its operations through one of these:
//   - run() refuses a second operation while one runs;
//   - a close asked for meanwhile waits for the operation's end (defer_close());
//   - values that change per record (progress, record counter, scrolling) are kept by the
//     window and shown once per pass of the event loop (schedule_view()), not per record.
class window_operation : public QObject {
public:
    struct hooks {
        // Called with true as the operation starts and false as it ends, whichever way it
        // leaves: the window holds still what the operation must not see change.
        std::function<void(bool running)> hold;
        // Puts the values kept for the screen on it.
        std::function<void()> show_pending;
        // The window's own close, carried out at the end when one was asked for meanwhile.
        std::function<void()> close;
    };

    window_operation(QObject* parent, int view_interval_ms, hooks window);

    bool running() const { return running_; }

    // Runs body unless an operation runs already (false then, body not run). At its end the
    // hold is released and the kept view shown; a close asked for meanwhile is carried out
    // once body returned normally (an exception leaves the window open, its hold released and
    // the close forgotten: the user sees the failure and decides again).
    bool run(const std::function<void()>& body);

    // A close asked for: false when the window may close now; true when an operation runs,
    // and the close is carried out at its end.
    bool defer_close();

    // A kept value changed while an operation runs: shown at the next pass (one timer per
    // pass, not per value: restarting a timer per cell costs more than the cell).
    void schedule_view();

    // Shows what is kept now (repaint, the operation's end).
    void show_pending();

private:
    hooks window_;
    QTimer* view_timer_;
    bool running_ = false;
    bool close_pending_ = false;
};

} // namespace kaltrix
