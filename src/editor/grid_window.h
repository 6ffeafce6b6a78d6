#pragma once
// The grid window (and, for the buttons, the logo window) as the core sees them. The Qt
// forms implement these over their widgets, which stay the single source of truth.
#include "editor/string_grid.h"
#include "tables/Val_but.h"
#include <array>
#include <functional>
#include <string>

namespace kaltrix {

class t;

// Button numbers of the eight managed buttons: "Закрыть" 1, "Сохранить" 2, "Открыть" 3,
// "Записать в ЭККА" 4, "Очистить" 8, "Прочитать из ЭККА" 9, "О программе" 10,
// "Очистить таблицу" 16.
inline constexpr std::array<int, 8> managed_buttons{1, 2, 3, 4, 8, 9, 10, 16};
inline constexpr int write_button = 4;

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

class grid_window : public button_panel {
public:
    // "Начало" Edit2, "Конец" Edit3, "Номер первой записи в ЭККА:" Edit4
    virtual std::string start_text() const = 0;
    virtual std::string end_text() const = 0;
    virtual std::string first_text() const = 0;
    virtual void set_interval_texts(const std::string& start, const std::string& end,
                                    const std::string& first) = 0;

    virtual void set_record_counter(const std::string& text) = 0; // Edit1
    virtual void set_progress_range(int minimum, int maximum) = 0; // ProgressBar1
    virtual void set_progress(int position) = 0;
    virtual int progress() const = 0;

    // StringGrid1. Bulk changes run inside edit_grid, which the window follows with one
    // full refresh; set_cell is a narrow update shown at once.
    virtual const string_grid& grid() const = 0;
    virtual void edit_grid(const std::function<void(string_grid&)>& change) = 0;
    virtual void set_cell(int column, int row, std::string text) = 0;
    // Column width = the text's width in the grid's font + 5 pixels.
    virtual void fit_column_to(int column, const std::string& text) = 0;
    virtual void set_top_row(int row) = 0;

    virtual bool reset_record_counter() const = 0;
    virtual void set_reset_record_counter(bool reset) = 0;

    virtual void repaint_now() = 0;
    virtual void close_window() = 0;
};

// IntervalToTable: interval_start, interval_end, first_record := the three fields; throws
// conversion_error for a field that is no number.
void IntervalToTable(const grid_window& window, t& table);
// TableToInterval: the three fields := the table's interval in decimal.
void TableToInterval(grid_window& window, const t& table);

} // namespace kaltrix
