#pragma once
// The button_panel side of a window, over its QPushButtons: the eight managed buttons by key
// and "Стоп". The grid window and the logo window share it.
#include "editor/grid_view.h"
#include "gui/qt_text.h"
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

// The command buttons of the grid and logo windows: a block of three columns of 150 x 30
// with 6 pixels between them, in the lower right corner of the window.
inline constexpr int block_button_width = 150;
inline constexpr int block_button_height = 30;
inline constexpr int block_button_gap = 6;
inline constexpr int block_width = 3 * block_button_width + 2 * block_button_gap;
inline constexpr int block_height = 3 * block_button_height + 2 * block_button_gap;

// The button in cell (column, row) of the block whose upper left corner is origin.
inline QPushButton* make_block_button(QWidget* parent, const char* caption_utf8, QPoint origin,
                                      int column, int row) {
    return make_command_button(parent, utf8_text(caption_utf8),
                               QRect(origin.x() + column * (block_button_width + block_button_gap),
                                     origin.y() + row * (block_button_height + block_button_gap),
                                     block_button_width, block_button_height));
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
