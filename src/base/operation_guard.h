#pragma once
// The button handling of a window's long operations: the eight managed buttons saved,
// disabled and restored around the operation, "Стоп" enabled while it runs.
#include "base/button_states.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kaltrix {

class platform;

// Button numbers of the eight managed buttons: "Закрыть" 1, "Сохранить" 2, "Открыть" 3,
// "Записать в ЭККА" 4, "Очистить" 8, "Прочитать из ЭККА" 9, "О программе" 10,
// "Очистить таблицу" 16.
inline constexpr std::array<int, 8> managed_buttons{1, 2, 3, 4, 8, 9, 10, 16};
inline constexpr int write_button = 4;

// The buttons of the grid window or the logo window.
class button_panel {
public:
    virtual ~button_panel() = default;
    virtual bool button_enabled(int key) const = 0;
    virtual void set_button_enabled(int key, bool enabled) = 0;
    virtual void set_stop_enabled(bool enabled) = 0; // "Стоп", not managed
    virtual val_but& button_states() = 0;
};

void SaveButtonStates(button_panel& panel);
void DisableButtons(button_panel& panel);
// A key never saved gives disabled.
void RestoreButtonStates(button_panel& panel);

// The button-state handling of a long operation around body: SaveButtonStates,
// DisableButtons and "Стоп" enabled first; at every end, normal or by an exception,
// RestoreButtonStates, "Стоп" disabled and stop_requested cleared. One of the project's
// errors from body (a field that is no number, say) is shown through ui once the buttons are
// back and ends the operation there; anything else propagates once the buttons are restored.
// An operation that enables a button of its own after the restore (the write button after an
// open) does so once this returns.
void run_operation(button_panel& panel, platform& ui, std::uint8_t& stop_requested,
                   const std::function<void()>& body);

} // namespace kaltrix
