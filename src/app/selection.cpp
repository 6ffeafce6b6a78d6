#include "app/selection.h"

#include "app/client_state.h"
#include "editor/grid_window.h"
#include "link/link_display.h"
#include "link/platform.h"
#include "tables/T.h"
#include "text/cp1251.h"

#include <charconv>
#include <string>
#include <string_view>

namespace kaltrix {

std::optional<list_item> designated_item(const table_selection& selection) {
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

bool ShowTable(client_state& state, grid_window& window, t& table) {
    state.current_table = &table;
    LayoutGrid(window, table);
    SetIntervalFields(window, table, window.reset_record_counter());
    if (table.get_has_data()) {
        FillGridFromTable(window, table);
    }
    return table.get_has_data();
}

void LayoutGrid(grid_window& window, const t& table) {
    const int columns = table.get_column_count();
    const int records = table.get_record_count();
    const std::string corner = cp(" Ряд ");
    // A new size leaves every cell empty, which is all that ClearGrid would add here.
    window.resize_grid(columns + 1, records + 1);
    window.edit_grid([&](string_grid& grid) {
        grid.set_cell(0, 0, corner);
        for (int c = 1; c <= columns; ++c) {
            grid.set_cell(c, 0, table.get_title(c - 1));
        }
        char number[16];
        for (int r = 1; r <= records; ++r) {
            const auto end = std::to_chars(number, number + sizeof number, r).ptr;
            grid.assign_cell(0, r,
                             std::string_view(number, static_cast<std::size_t>(end - number)));
        }
    });
    window.fit_column_to(0, corner);
    for (int c = 1; c <= columns; ++c) {
        window.fit_column_to(c, table.get_title(c - 1));
    }
}

void SetIntervalFields(grid_window& window, const t& table, bool reset) {
    if (table.get_has_data()) {
        TableToInterval(window, table);
    } else {
        window.set_interval_texts("1", std::to_string(table.get_record_count()), "1");
    }
    if (reset) {
        window.set_record_counter("0001");
    }
}

void FillGridFromTable(grid_window& window, const t& table) {
    if (!table.get_has_data()) {
        return;
    }
    const int columns = table.get_column_count();
    const int records = table.get_record_count();
    // Walks the stored rows and cells only: the same cells as asking every row of the
    // table in turn, without copying 14000 mostly empty rows.
    window.edit_grid([&](string_grid& grid) {
        for (const auto& [index, row] : table.rows()) {
            if (index < 0) {
                continue;
            }
            if (index >= records) {
                break;
            }
            for (const auto& [column, cell] : row.cells()) {
                if (column < 0) {
                    continue;
                }
                if (column >= columns) {
                    break;
                }
                if (!cell.text().empty()) {
                    grid.assign_cell(column + 1, index + 1, cell.text());
                }
            }
        }
    });
}

void open_table(selection_context& ctx, table_list list, int item) {
    t* table = ctx.state.tables.find(list, item);
    if (table == nullptr) {
        return;
    }
    const bool has_data = ShowTable(ctx.state, ctx.window, *table);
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

void OpenBasicTable(selection_context& ctx, int item) {
    open_table(ctx, table_list::basic, item);
}

void OpenAdditionalTable(selection_context& ctx, int item) {
    open_table(ctx, table_list::additional, item);
}

void OpenPostalTable(selection_context& ctx, int item) {
    open_table(ctx, table_list::postal, item);
}

void list_click(selection_context& ctx, table_list list, int item, const std::string& item_text,
                const std::function<void()>& clear_selection) {
    if (!IsLinkUp(ctx.link)) {
        ctx.ui.show_message(cp("Нет подлючения!"));
        if (ctx.hooks.focus_close_button) {
            ctx.hooks.focus_close_button();
        }
    } else {
        ctx.window.set_progress(0);
        ClearGrid(ctx.window);
        ctx.window.set_caption(ctx.window.caption_prefix() + ctx.state.version_text + " " +
                               item_text);
        open_table(ctx, list, item);
    }
    if (clear_selection) {
        clear_selection();
    }
}

} // namespace kaltrix
