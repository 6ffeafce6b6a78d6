#pragma once
// The grid window without widgets, for the command-line client and the tests: the same
// state the form keeps in its components, held as plain data.
#include "editor/grid_view.h"

#include <cstdint>
#include <map>
#include <string>

namespace kaltrix {

class headless_grid_view : public grid_view {
public:
    // The form's initial state: "Начало" 1, "Конец" 14000, first record 1, "Записать в ЭККА"
    // and "Очистить" disabled, the other managed buttons enabled, "Стоп" disabled.
    headless_grid_view();

    bool button_enabled(int key) const override;
    void set_button_enabled(int key, bool enabled) override;
    void set_stop_enabled(bool enabled) override { stop_enabled_ = enabled; }
    val_but& button_states() override { return button_states_; }

    std::string start_text() const override { return start_; }
    std::string end_text() const override { return end_; }
    std::string first_text() const override { return first_; }
    void set_interval_texts(const std::string& start, const std::string& end,
                            const std::string& first) override;

    void set_record_counter(const std::string& text) override { record_counter_ = text; }
    void set_progress_range(int minimum, int maximum) override;
    void set_progress(int position) override { progress_ = position; }
    int progress() const override { return progress_; }

    const string_grid& grid() const override { return grid_; }
    void resize_grid(int columns, int rows) override { grid_.resize(columns, rows); }
    void edit_grid(const std::function<void(string_grid&)>& change) override { change(grid_); }
    void set_cell(int column, int row, std::string text) override;
    void set_layout_table(std::int32_t table_number) override { layout_table_ = table_number; }
    void fit_column_to(int column, const std::string& text) override;
    void set_top_row(int row) override { top_row_ = row; }
    int top_row() const override { return top_row_; }

    bool reset_record_counter() const override { return reset_record_counter_; }
    void set_reset_record_counter(bool reset) override { reset_record_counter_ = reset; }

    std::string caption_prefix() const override { return caption_prefix_; }
    void set_caption(const std::string& caption) override { caption_ = caption; }

    void repaint_now() override { ++repaints_; }
    void close_window() override { closed_ = true; }

    // What the form would show.
    bool stop_enabled() const { return stop_enabled_; }
    const std::string& record_counter() const { return record_counter_; }
    int progress_maximum() const { return progress_maximum_; }
    const std::string& caption() const { return caption_; }
    bool closed() const { return closed_; }
    int repaints() const { return repaints_; }
    // Width in characters of the text last fitted to the column (no font without widgets).
    int column_width(int column) const;
    // Showing the window again after close_window.
    void reopen() { closed_ = false; }

private:
    std::map<int, bool> buttons_;
    bool stop_enabled_ = false;
    val_but button_states_;
    std::string start_ = "1";
    std::string end_ = "14000";
    std::string first_ = "1";
    std::string record_counter_;
    int progress_maximum_ = 100;
    int progress_ = 0;
    string_grid grid_;
    std::map<int, int> column_widths_;
    int top_row_ = 1;
    std::int32_t layout_table_ = -1;
    bool reset_record_counter_ = true;
    std::string caption_prefix_;
    std::string caption_;
    int repaints_ = 0;
    bool closed_ = false;
};

} // namespace kaltrix
