#include "editor/grid_window.h"

#include "base/errors.h"
#include "base/platform.h"
#include "tables/T.h"

#include <exception>
#include <string>

namespace kaltrix {

void ClearGrid(grid_window& window) {
    window.edit_grid([](string_grid& grid) { grid.clear_rows(); });
}

void IntervalToTable(const grid_window& window, t& table) {
    // All three are converted before any is stored, so a bad field changes nothing.
    const int start = to_int(window.start_text());
    const int end = to_int(window.end_text());
    const int first = to_int(window.first_text());
    table.set_interval_start(start);
    table.set_interval_end(end);
    table.set_first_record(first);
}

void TableToInterval(grid_window& window, const t& table) {
    window.set_interval_texts(std::to_string(table.get_interval_start()),
                              std::to_string(table.get_interval_end()),
                              std::to_string(table.get_first_record()));
}

void run_transfer_sequence(grid_window& window, platform& ui, std::uint8_t& stop_requested,
                           t* selected, const std::function<void(t&)>& transfer) {
    window.set_stop_enabled(true);
    window.set_top_row(1);
    std::string failure;
    if (selected != nullptr && transfer) {
        try {
            transfer(*selected);
        } catch (const std::exception& error) {
            // The transfers report their own failures; this only catches what one let slip,
            // so that the window is left in its usable state below.
            failure = error.what();
        }
    }
    window.set_stop_enabled(false);
    window.set_button_enabled(write_button, true);
    stop_requested = 0;
    window.repaint_now();
    if (!failure.empty()) {
        ui.show_message(failure);
    }
}

} // namespace kaltrix
