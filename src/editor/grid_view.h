#pragma once
// The grid window as the core sees it. The Qt form implements it over its widgets, which
// stay the single source of truth.
#include "base/operation_guard.h"
#include "editor/string_grid.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kaltrix {

class platform;
class t;

class grid_view : public button_panel {
public:
    // "Начало" Edit2, "Конец" Edit3, "Номер первой записи в ЭККА:" Edit4
    virtual std::string start_text() const = 0;
    virtual std::string end_text() const = 0;
    virtual std::string first_text() const = 0;
    virtual void set_interval_texts(const std::string& start, const std::string& end,
                                    const std::string& first) = 0;

    virtual void set_record_counter(const std::string& text) = 0;  // Edit1
    virtual void set_progress_range(int minimum, int maximum) = 0; // ProgressBar1
    virtual void set_progress(int position) = 0;
    virtual int progress() const = 0;

    // StringGrid1. resize_grid starts a new layout (every cell empty). Bulk changes of the
    // cells run inside edit_grid, which the window follows with one full refresh; set_cell
    // is a narrow update shown at once.
    virtual const string_grid& grid() const = 0;
    virtual void resize_grid(int columns, int rows) = 0;
    virtual void edit_grid(const std::function<void(string_grid&)>& change) = 0;
    virtual void set_cell(int column, int row, std::string text) = 0;
    // The table a new layout of the grid is for (its register table number): the window may
    // keep things per table, such as the column widths its user set.
    virtual void set_layout_table(std::int32_t table_number) = 0;
    // Column width = the text's width in the grid's font + 5 pixels.
    virtual void fit_column_to(int column, const std::string& text) = 0;
    // The first scrollable row shown (row 1 when the grid is scrolled to its start).
    virtual void set_top_row(int row) = 0;
    virtual int top_row() const = 0;

    virtual bool reset_record_counter() const = 0;
    virtual void set_reset_record_counter(bool reset) = 0;

    // The caption is caption_prefix + version_text + " " + the table's item text.
    virtual std::string caption_prefix() const = 0;
    virtual void set_caption(const std::string& caption) = 0;

    virtual void repaint_now() = 0;
    virtual void close_window() = 0;
};

// ClearGrid: rows 1 ... last get empty text in every column, column 0 included; row 0 (the
// titles) stays.
void ClearGrid(grid_view& window);

// IntervalToTable: interval_start, interval_end, first_record := the three fields; throws
// conversion_error for a field that is no number, leaving the table untouched.
void IntervalToTable(const grid_view& window, t& table);
// TableToInterval: the three fields := the table's interval in decimal.
void TableToInterval(grid_view& window, const t& table);

// The read and write sequences behind "Прочитать из ЭККА" and "Записать в ЭККА": "Стоп"
// enabled, the grid scrolled to row 1, transfer run on the selected table if there is one
// (nullptr: nothing selected), then, whatever the transfer did, "Стоп" disabled, the write
// button enabled, stop_requested cleared and the window repainted. One of the project's
// errors that escapes the transfer is shown through ui after that; any other exception goes
// on to the caller, the window restored all the same.
void run_transfer_sequence(grid_view& window, platform& ui, std::uint8_t& stop_requested,
                           t* selected, const std::function<void(t&)>& transfer);

} // namespace kaltrix
