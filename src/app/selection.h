#pragma once
// Choosing a table in the main window's lists and preparing the grid window for it: the
// mode switch, the list clicks, the table the grid window's buttons act on, and the layout
// and fill of the grid from a table's stored data.
#include "tables/catalogue.h"
#include <functional>
#include <optional>
#include <string>

namespace kaltrix {

class grid_view;
class link_display;
class platform;
class t;
struct client_state;

// The main window's choice as its widgets hold it: the mode "Режим" (RadioGroup1), the
// active page of each page control and the item index of each of the five lists (-1: none).
struct table_selection {
    int mode = 0; // 0 "Основной", anything else "Почтовый"
    int page_control1 = 0; // "Почтовый": "Основные", "Дополнительные", "Почтовые"
    int page_control2 = 0; // "Основной": "Основные", "Дополнительные"
    int radio_group2 = -1; // "Основной" / "Основные"
    int radio_group3 = -1; // "Основной" / "Дополнительные"
    int radio_group4 = -1; // "Почтовый" / "Дополнительные"
    int radio_group5 = -1; // "Почтовый" / "Основные"
    int radio_group6 = -1; // "Почтовый" / "Почтовые"
};

// A catalogue list and the index of one of its items (not range-checked here).
struct list_item {
    table_list list;
    int item;
    bool operator==(const list_item&) const = default;
};

// The list the mode and the active page designate, with that list's item index; nullopt
// when they designate no list ("Основной" with a page other than 0 or 1).
std::optional<list_item> designated_item(const table_selection& selection);

// The table the grid window's read, write, save and open act on: the designated list's
// selected item in the catalogue; nullptr when no list is designated or its item index lies
// outside the list (-1 included).
t* resolve_selected_table(const table_selection& selection, catalogue& tables);

// RadioGroup1Click: which page control shows, and the page that becomes active.
struct mode_view {
    bool page_control1_visible;
    bool page_control2_visible;
    std::optional<int> page_control1_page; // set when the switch activates a page
};
inline constexpr int postal_page = 2; // TabSheet3 "Почтовые" of PageControl1
mode_view mode_switch(int mode);

// What the main window lends the list clicks beside the ports.
struct selection_hooks {
    std::function<void()> focus_close_button;         // keyboard focus to "Закрыть"
    std::function<void()> show_grid_window;           // modal; returns once closed
    std::function<void(bool)> set_logo_write_enabled; // the logo window's "Записать в ЭККА"
    std::function<void()> show_logo_window;           // modal; returns once closed
};

struct selection_context {
    client_state& state;
    grid_view& window;
    const link_display& link;
    platform& ui;
    selection_hooks hooks;
};

// "Дополнительные" item 8, table 136: opens the logo window instead of the grid window.
inline constexpr int logo_item = 8;

// The open operation of a list (OpenBasicTable, OpenAdditionalTable, OpenPostalTable):
// ShowTable on the list's item, the write button of the window to be shown set from its
// result, that window shown modally, and the focus on "Закрыть" once it has closed. An item
// outside the list does nothing.
void open_table(selection_context& ctx, table_list list, int item);

// RadioGroup2Click ... RadioGroup6Click: refuses with "Нет подлючения!" (focus on
// "Закрыть") while the link is down; otherwise progress 0, ClearGrid, the caption
// caption_prefix + version_text + " " + item_text, and the list's open operation. Either
// way the list's selection is cleared at the end (clear_selection).
void list_click(selection_context& ctx, table_list list, int item, const std::string& item_text,
                const std::function<void()>& clear_selection);

} // namespace kaltrix
