#pragma once
// The button_panel side of a window, over its QPushButtons: the eight managed buttons by key
// and "Стоп". The grid window and the logo window share it.
#include "editor/grid_window.h"
#include <QPushButton>
#include <array>
#include <cstddef>

namespace kaltrix {

// A command button of a form: Enter in a field of the form must not press it.
inline QPushButton* make_command_button(QWidget* parent, const QString& caption,
                                        const QRect& geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

template <class Panel>
class qt_button_panel : public Panel {
public:
    bool button_enabled(int key) const override {
        const QPushButton* button = managed_button(key);
        return button != nullptr && button->isEnabled();
    }
    void set_button_enabled(int key, bool enabled) override {
        if (QPushButton* button = managed_button(key)) {
            button->setEnabled(enabled);
        }
    }
    void set_stop_enabled(bool enabled) override {
        if (stop_ != nullptr) {
            stop_->setEnabled(enabled);
        }
    }

protected:
    using button_set = std::array<QPushButton*, managed_buttons.size()>;
    // buttons in the order of managed_buttons (keys 1, 2, 3, 4, 8, 9, 10, 16)
    void set_panel_buttons(const button_set& buttons, QPushButton* stop) {
        buttons_ = buttons;
        stop_ = stop;
    }

private:
    QPushButton* managed_button(int key) const {
        for (std::size_t i = 0; i < managed_buttons.size(); ++i) {
            if (managed_buttons[i] == key) {
                return buttons_[i];
            }
        }
        return nullptr;
    }

    button_set buttons_{};
    QPushButton* stop_ = nullptr;
};

} // namespace kaltrix
