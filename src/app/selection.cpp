/*
 * Works out which table the main window's choice means and opens a window for it. A click passes
 * its list and item through list_click to open_table, while resolve_selected_table derives them
 * from the stored widget state by way of designated_item. Both paths end in the same catalogue
 * lookup.
 */
#include "app/selection.h"

#include "app/client_state.h"
#include "base/platform.h"
#include "editor/grid_fill.h"
#include "editor/grid_view.h"
#include "link/link_display.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <charconv>
#include <string>
#include <string_view>

namespace kaltrix {

std::optional<list_item> designated_item(const table_selection& selection) {
    // Mode 0 reads page_control2 and lists 2 and 3, and an unknown page there designates nothing.
    if (selection.mode == 0) {
        switch (selection.page_control2) {
        case 0:
            return list_item{table_list::basic, selection.radio_group2};
        case 1:
            return list_item{table_list::additional, selection.radio_group3};
        default:
            return std::nullopt;
        }
    }
    // Here page 0 reads radio_group5 and page 1 radio_group4, so the numbers run against the
    // pages. Any other page counts as the postal one.
    switch (selection.page_control1) {
    case 0:
        return list_item{table_list::basic, selection.radio_group5};
    case 1:
        return list_item{table_list::additional, selection.radio_group4};
    default:
        return list_item{table_list::postal, selection.radio_group6};
    }
}

t* resolve_selected_table(const table_selection& selection, catalogue& tables) {
    const std::optional<list_item> designated = designated_item(selection);
    if (!designated) {
        return nullptr;
    }
    return tables.find(designated->list, designated->item);
}

mode_view mode_switch(int mode) {
    if (mode == 0) {
        return {false, true, std::nullopt};
    }
    return {true, false, postal_page};
}

void open_table(selection_context& ctx, table_list list, int item) {
    t* table = ctx.state.tables.find(list, item);
    if (table == nullptr) {
        return;
    }
    // Has to come before the show hooks: they return only after the window has closed, too late to
    // set its write button.
    const bool has_data = ShowTable(ctx.state.current_table, ctx.window, *table);
    if (list == table_list::additional && item == logo_item) {
        if (ctx.hooks.set_logo_write_enabled) {
            ctx.hooks.set_logo_write_enabled(has_data);
        }
        if (ctx.hooks.show_logo_window) {
            ctx.hooks.show_logo_window();
        }
    } else {
        ctx.window.set_button_enabled(write_button, has_data);
        if (ctx.hooks.show_grid_window) {
            ctx.hooks.show_grid_window();
        }
    }
    if (ctx.hooks.focus_close_button) {
        ctx.hooks.focus_close_button();
    }
}

void list_click(selection_context& ctx, table_list list, int item, const std::string& item_text,
                const std::function<void()>& clear_selection) {
    if (!IsLinkUp(ctx.link)) {
        ctx.ui.show_message(cp("Нет подлючения!"));
        if (ctx.hooks.focus_close_button) {
            ctx.hooks.focus_close_button();
        }
    } else {
        // Progress, grid and caption are set first, because open_table does not return until the
        // shown window has closed.
        ctx.window.set_progress(0);
        ClearGrid(ctx.window);
        ctx.window.set_caption(ctx.window.caption_prefix() + ctx.state.version_text + " " +
                               item_text);
        open_table(ctx, list, item);
    }
    // Runs after a refused click too, so that no item stays selected.
    if (clear_selection) {
        clear_selection();
    }
}

} // namespace kaltrix
