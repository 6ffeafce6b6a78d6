#include "base/operation_guard.h"

#include "base/errors.h"
#include "base/platform.h"

#include <string>

namespace kaltrix {

void SaveButtonStates(button_panel& panel) {
    for (const int key : managed_buttons) {
        panel.button_states().set_state(key, panel.button_enabled(key));
    }
}

void DisableButtons(button_panel& panel) {
    for (const int key : managed_buttons) {
        panel.set_button_enabled(key, false);
    }
}

void RestoreButtonStates(button_panel& panel) {
    for (const int key : managed_buttons) {
        panel.set_button_enabled(key, panel.button_states().get_state(key));
    }
}

namespace {

// Restores the buttons on every way out of an operation, an exception included.
class operation_end {
public:
    operation_end(button_panel& panel, std::uint8_t& stop_requested)
        : panel_(panel), stop_requested_(stop_requested) {}
    operation_end(const operation_end&) = delete;
    operation_end& operator=(const operation_end&) = delete;
    ~operation_end() {
        RestoreButtonStates(panel_);
        panel_.set_stop_enabled(false);
        stop_requested_ = 0;
    }

private:
    button_panel& panel_;
    std::uint8_t& stop_requested_;
};

} // namespace

void run_operation(button_panel& panel, platform& ui, std::uint8_t& stop_requested,
                   const std::function<void()>& body) {
    SaveButtonStates(panel);
    DisableButtons(panel);
    panel.set_stop_enabled(true);
    std::string failure;
    {
        const operation_end end(panel, stop_requested);
        try {
            body();
        } catch (const error& e) {
            failure = e.what();
        }
    }
    // Shown once the window is usable again, so the message box does not sit over a window
    // whose buttons are all dead.
    if (!failure.empty()) {
        ui.show_message(failure);
    }
}

} // namespace kaltrix
