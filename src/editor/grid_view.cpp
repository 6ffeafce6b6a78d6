#include "editor/grid_view.h"

#include "base/errors.h"
#include "base/platform.h"
#include "tables/table.h"

#include <string>

namespace kaltrix {

void ClearGrid(grid_view& window) {
    window.edit_grid([](string_grid& grid) { grid.clear_rows(); });
}

void IntervalToTable(const grid_view& window, t& table) {
    // All three are converted before any is stored, so a bad field changes nothing.
    const int start = to_int(window.start_text());
    const int end = to_int(window.end_text());
    const int first = to_int(window.first_text());
    table.set_interval_start(start);
    table.set_interval_end(end);
    table.set_first_record(first);
}

void TableToInterval(grid_view& window, const t& table) {
    window.set_interval_texts(std::to_string(table.get_interval_start()),
                              std::to_string(table.get_interval_end()),
                              std::to_string(table.get_first_record()));
}

namespace {

// The end of a transfer sequence, on every way out, an exception that is not ours included:
// the window is left usable.
class sequence_end {
public:
    sequence_end(grid_view& window, std::uint8_t& stop_requested)
        : window_(window), stop_requested_(stop_requested) {}
    sequence_end(const sequence_end&) = delete;
    sequence_end& operator=(const sequence_end&) = delete;
    ~sequence_end() {
        window_.set_stop_enabled(false);
        window_.set_button_enabled(write_button, true);
        stop_requested_ = 0;
        window_.repaint_now();
    }

private:
    grid_view& window_;
    std::uint8_t& stop_requested_;
};

} // namespace

void run_transfer_sequence(grid_view& window, platform& ui, std::uint8_t& stop_requested,
                           t* selected, const std::function<void(t&)>& transfer) {
    std::string failure;
    {
        const sequence_end end(window, stop_requested);
        window.set_stop_enabled(true);
        window.set_top_row(1);
        if (selected != nullptr && transfer) {
            try {
                transfer(*selected);
            } catch (const error& e) {
                // The transfers report their own failures; this only catches one of ours that
                // a transfer let slip, to be shown once the window is usable again.
                failure = e.what();
            }
        }
    }
    if (!failure.empty()) {
        ui.show_message(failure);
    }
}

} // namespace kaltrix
