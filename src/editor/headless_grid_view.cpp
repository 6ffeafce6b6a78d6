/*
 * Keeps the state of a grid window in plain members, so that code written against grid_view runs
 * without widgets. Setters store values that the getters hand back, and bulk edits act directly on
 * the held grid.
 */
#include "editor/headless_grid_view.h"

#include "text/cp1251.h"

#include <utility>

namespace kaltrix {

headless_grid_view::headless_grid_view()
    : caption_prefix_(cp("Зорвель Remote ")), caption_(caption_prefix_) {
    for (const int key : managed_buttons) {
        buttons_[key] = true;
    }
    // These two must follow the loop, which enables every managed button.
    buttons_[write_button] = false;
    buttons_[8] = false; // "Очистить" has no handler and stays disabled
}

bool headless_grid_view::button_enabled(int key) const {
    // A key that was never set reads as disabled, and find adds no entry for it.
    const auto it = buttons_.find(key);
    return it != buttons_.end() && it->second;
}

void headless_grid_view::set_button_enabled(int key, bool enabled) {
    buttons_[key] = enabled;
}

void headless_grid_view::set_interval_texts(const std::string& start, const std::string& end,
                                            const std::string& first) {
    start_ = start;
    end_ = end;
    first_ = first;
}

void headless_grid_view::set_progress_range(int /*minimum*/, int maximum) {
    progress_maximum_ = maximum;
}

void headless_grid_view::set_cell(int column, int row, std::string text) {
    grid_.set_cell(column, row, std::move(text));
}

void headless_grid_view::fit_column_to(int column, const std::string& text) {
    // The width is the string's length, so a five-character text in a single-byte encoding gives
    // 5.
    column_widths_[column] = static_cast<int>(text.size());
}

int headless_grid_view::column_width(int column) const {
    const auto it = column_widths_.find(column);
    return it != column_widths_.end() ? it->second : 0;
}

} // namespace kaltrix
