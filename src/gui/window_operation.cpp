#include "gui/window_operation.h"

#include <QTimer>

#include <utility>

namespace kaltrix {

window_operation::window_operation(QObject* parent, int view_interval_ms, hooks window)
    : QObject(parent), window_(std::move(window)), view_timer_(new QTimer(this)) {
    view_timer_->setSingleShot(true);
    view_timer_->setInterval(view_interval_ms);
    connect(view_timer_, &QTimer::timeout, this, [this] { show_pending(); });
}

bool window_operation::run(const std::function<void()>& body) {
    if (running_) {
        return false;
    }
    // Released whichever way body leaves, so that a failure shown by the application's
    // handler does not leave the window refusing every later operation.
    class running_scope {
    public:
        explicit running_scope(window_operation& op) : op_(op) {
            op_.running_ = true;
            if (op_.window_.hold) {
                op_.window_.hold(true);
            }
        }
        running_scope(const running_scope&) = delete;
        running_scope& operator=(const running_scope&) = delete;
        ~running_scope() {
            op_.running_ = false;
            if (op_.window_.hold) {
                op_.window_.hold(false);
            }
        }

    private:
        window_operation& op_;
    };
    try {
        const running_scope scope(*this);
        body();
    } catch (...) {
        // The failure is shown to the user, who then decides about the close again.
        close_pending_ = false;
        throw;
    }
    show_pending();
    if (close_pending_) {
        close_pending_ = false;
        if (window_.close) {
            window_.close();
        }
    }
    return true;
}

bool window_operation::defer_close() {
    if (!running_) {
        return false;
    }
    close_pending_ = true;
    return true;
}

void window_operation::schedule_view() {
    if (!view_timer_->isActive()) {
        view_timer_->start();
    }
}

void window_operation::show_pending() {
    view_timer_->stop();
    if (window_.show_pending) {
        window_.show_pending();
    }
}

} // namespace kaltrix
