// The choice of the table the grid window's buttons act on, the mode switch, and the grid
// preparation over the headless grid window.
#include "app/client_state.h"
#include "app/selection.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace kaltrix {
namespace {

// One combination of mode and pages with the list it should lead to. The expected list is empty
// where the page belongs to no list, even though the lists themselves have items selected.
struct resolution_case {
    const char* name;
    int mode;
    int page_control1;
    int page_control2;
    // the list whose item is set to 3 (2 ... 6)
    int list;
    std::optional<table_list> expected; // nullopt: nothing designated
};

// Builds the selection for a case and puts the item under test into the list the case names. The
// other lists keep their own distinct items, so the resolver returns the tested item 3 only if it
// looked in the right list.
table_selection with_item(const resolution_case& c, int item) {
    table_selection s;
    s.mode = c.mode;
    s.page_control1 = c.page_control1;
    s.page_control2 = c.page_control2;
    // Every list holds a selection, so that taking the wrong one shows.
    s.radio_group2 = 0;
    // The starting items are 0, 1, 2, 4 and 5; 3 is left out because it is the item the main check
    // looks for.
    s.radio_group3 = 1;
    s.radio_group4 = 2;
    s.radio_group5 = 4;
    s.radio_group6 = 5;
    switch (c.list) {
    case 2:
        s.radio_group2 = item;
        break;
    case 3:
        s.radio_group3 = item;
        break;
    case 4:
        s.radio_group4 = item;
        break;
    case 5:
        s.radio_group5 = item;
        break;
    case 6:
        s.radio_group6 = item;
        break;
    default:
        break;
    }
    return s;
}

class Resolution : public ::testing::TestWithParam<resolution_case> {};

// Checks the choice of list and the lookup in the catalogue separately, so a failure shows which
// of the two steps went wrong.
TEST_P(Resolution, ModePageAndListPickTheTable) {
    const resolution_case& c = GetParam();
    catalogue tables;
    const table_selection s = with_item(c, 3);
    const std::optional<list_item> designated = designated_item(s);
    t* table = resolve_selected_table(s, tables);
    // Where no list is designated both calls must come back empty. The checks further down need a
    // list, so the case ends here.
    if (!c.expected) {
        EXPECT_FALSE(designated.has_value());
        EXPECT_EQ(table, nullptr);
        return;
    }
    ASSERT_TRUE(designated.has_value());
    EXPECT_EQ(designated->list, *c.expected);
    EXPECT_EQ(designated->item, 3);
    EXPECT_EQ(table, tables.find(*c.expected, 3));
    // Two null pointers would pass the comparison above, so a real table is required as well.
    ASSERT_NE(table, nullptr);

    // No item selected in the designated list, or one past its end: nothing.
    EXPECT_EQ(resolve_selected_table(with_item(c, -1), tables), nullptr);
    // Items count from 0, so the size of the list is the first index past its end.
    EXPECT_EQ(resolve_selected_table(with_item(c, table_list_size(*c.expected)), tables), nullptr);
    // Its last item still counts.
    const int last = table_list_size(*c.expected) - 1;
    EXPECT_EQ(resolve_selected_table(with_item(c, last), tables), tables.find(*c.expected, last));
}

using enum table_list;
// Mode 0 goes by page_control2, the modes 1, 2 and -1 by page_control1. The two page controls
// stand on different pages in each case, so reading the wrong one shows. In mode 0 the pages 2 and
// -1 designate nothing, while in mode 1 page 7 still leads to the postal list.
INSTANTIATE_TEST_SUITE_P(
    EveryCombination, Resolution,
    ::testing::Values(resolution_case{"basic_page0", 0, 2, 0, 2, basic},
                      resolution_case{"basic_page1", 0, 0, 1, 3, additional},
                      resolution_case{"basic_page2", 0, 0, 2, 2, std::nullopt},
                      resolution_case{"basic_page_minus1", 0, 0, -1, 2, std::nullopt},
                      resolution_case{"postal_page0", 1, 0, 1, 5, basic},
                      resolution_case{"postal_page1", 1, 1, 0, 4, additional},
                      resolution_case{"postal_page2", 1, 2, 0, 6, postal},
                      resolution_case{"postal_page7", 1, 7, 0, 6, postal},
                      resolution_case{"mode2_is_postal", 2, 0, 1, 5, basic},
                      resolution_case{"mode_minus1_is_postal", -1, 2, 0, 6, postal}),
    [](const ::testing::TestParamInfo<resolution_case>& param) {
        // GoogleTest builds the test name from this and allows only letters, digits and
        // underscores in it, hence "minus1" for -1.
        return std::string(param.param.name);
    });

TEST(Resolution, NamedExamples) {
    catalogue tables;
    // "Основной", second page, item 3 of RadioGroup3: the fourth "Дополнительные" table.
    table_selection basic_mode;
    basic_mode.mode = 0;
    basic_mode.page_control2 = 1;
    basic_mode.radio_group3 = 3;
    EXPECT_EQ(resolve_selected_table(basic_mode, tables), tables.find(table_list::additional, 3));

    // "Почтовый", third page, item 20 of RadioGroup6: the last "Почтовые" table, number 95.
    table_selection postal_mode;
    postal_mode.mode = 1;
    postal_mode.page_control1 = 2;
    postal_mode.radio_group6 = 20;
    t* last = resolve_selected_table(postal_mode, tables);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, tables.find(table_list::postal, 20));
    EXPECT_EQ(last->get_table_number(), 95);
}

TEST(ModeSwitch, PostalLandsOnItsPostalPageBasicKeepsItsPage) {
    const mode_view basic = mode_switch(0);
    EXPECT_FALSE(basic.page_control1_visible);
    EXPECT_TRUE(basic.page_control2_visible);
    // Mode 0 names no page for the hidden control, while the other modes name postal_page.
    EXPECT_FALSE(basic.page_control1_page.has_value());
    for (const int mode : {1, 2, -1}) {
        const mode_view postal = mode_switch(mode);
        EXPECT_TRUE(postal.page_control1_visible);
        EXPECT_FALSE(postal.page_control2_visible);
        EXPECT_EQ(postal.page_control1_page, std::optional<int>(postal_page));
    }
}

class Preparation : public ::testing::Test {
protected:
    client_state state{nullptr};
    // GoogleTest makes a new fixture for each test, so texts and counters set in one do not reach
    // the next.
    headless_grid_view window;
};

TEST_F(Preparation, FillCopiesOnlyStoredNonEmptyCellsWithinTheTable) {
    // Three rows and two columns; the grid adds a heading row and a heading column, which makes 4
    // rows and 3 columns. Table row r, column c lands in cell(c + 1, r + 1), so "b2" from row 2,
    // column 1 is found in cell(2, 3).
    t table(1, 1, 1, 1, 3, 2, 77, 0);
    table.set_title(0, "A");
    table.set_title(1, "B");
    t_base row0(2);
    row0.set_cell(0, "a0");
    row0.set_cell(1, "");
    row0.set_cell(2, "beyond the columns");
    table.put_row(0, row0);
    t_base row2(2);
    row2.set_cell(1, "b2");
    table.put_row(2, row2);
    t_base outside(2);
    outside.set_cell(0, "no grid row");
    // Rows 3 and -1 lie just outside the valid rows 0 to 2, one on either side, and must not reach
    // the grid.
    table.put_row(3, outside);
    table.put_row(-1, outside);
    table.set_interval_start(1);
    table.set_interval_end(3);
    table.set_first_record(1);

    EXPECT_TRUE(ShowTable(state.current_table, window, table));
    // The table shown is also recorded through the first argument.
    EXPECT_EQ(state.current_table, &table);
    const string_grid& grid = window.grid();
    ASSERT_EQ(grid.column_count(), 3);
    ASSERT_EQ(grid.row_count(), 4);
    EXPECT_EQ(grid.cell(1, 1), "a0");
    EXPECT_EQ(grid.cell(2, 1), "");
    EXPECT_EQ(grid.cell(1, 2), "");
    EXPECT_EQ(grid.cell(2, 3), "b2");
    EXPECT_EQ(grid.cell(0, 3), "3");
    EXPECT_EQ(grid.cell(1, 0), "A");
}

TEST_F(Preparation, IntervalFieldsAndRecordCounter) {
    t table(1, 1, 1, 1, 20, 1, 77, 0);
    window.set_record_counter("00017");
    window.set_reset_record_counter(false);
    // Without an interval of its own the table is offered whole, rows 1 to 20 from record 1. The
    // counter changes only when the window asks for it: "00017" survives this call, and the second
    // call sets "0001".
    EXPECT_FALSE(ShowTable(state.current_table, window, table));
    EXPECT_EQ(window.start_text(), "1");
    EXPECT_EQ(window.end_text(), "20");
    EXPECT_EQ(window.first_text(), "1");
    EXPECT_EQ(window.record_counter(), "00017");

    table.set_interval_start(4);
    table.set_interval_end(9);
    table.set_first_record(12);
    table.set_has_data(true);
    window.set_reset_record_counter(true);
    EXPECT_TRUE(ShowTable(state.current_table, window, table));
    EXPECT_EQ(window.start_text(), "4");
    EXPECT_EQ(window.end_text(), "9");
    EXPECT_EQ(window.first_text(), "12");
    EXPECT_EQ(window.record_counter(), "0001");
}

} // namespace
} // namespace kaltrix
