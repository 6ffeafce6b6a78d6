// The grid's undo history: what an undone or redone edit leaves in the cells, the row marks,
// the changed rows and the table's has_data, also when a write or save came in between.
#include "editor/changed_rows.h"
#include "editor/edit_history.h"
#include "editor/row_marks.h"
#include "editor/string_grid.h"
#include "tables/table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

// A table of two columns and four records, laid out as the grid window does it (titles in
// row 0, row numbers in column 0), rows 1 and 2 read from the register.
struct history_fixture : ::testing::Test {
    t table{1, 1, 1, 1, 4, 2, 7, 1};
    string_grid grid;
    row_marks marks;
    changed_rows changed;
    edit_history history;

    history_fixture() {
        grid.resize(3, 5);
        grid.set_cell(1, 0, "Код");
        grid.set_cell(2, 0, "Имя");
        for (int r = 1; r <= 4; ++r) {
            grid.set_cell(0, r, std::to_string(r));
        }
        grid.set_cell(1, 1, "101");
        grid.set_cell(2, 1, "Хлеб");
        grid.set_cell(1, 2, "102");
        grid.set_cell(2, 2, "Соль");
        marks.set_range(0, 1, {true});
        table.set_has_data(true);
    }

    edit_target target() { return {grid, marks, changed, table}; }

    // An edit of grid rows first ... last as the window makes one: snapshot, change, record.
    void edit(int first, int last, const std::function<void()>& change) {
        const edit_snapshot before(target().source(), first, last);
        change();
        history.record(before, target().source());
    }
    void type(int column, int row, const std::string& text) {
        edit(row, row, [&] {
            grid.set_cell(column, row, text);
            marks.edited(row - 1);
            changed.mark(table, row, row);
        });
    }
    // "Очистить таблицу": has_data off, every row blank and unknown, those that held text
    // tinted as edited.
    void clear_table() {
        const edit_snapshot before(target().source());
        table.set_has_data(false);
        marks.clear();
        for (int r = 1; r < grid.row_count(); ++r) {
            if (!grid.cell(1, r).empty() || !grid.cell(2, r).empty()) {
                marks.set(r - 1, {false, row_tint::edited});
            }
        }
        grid.clear_rows();
        history.record(before, target().source());
    }

    std::vector<std::string> row(int r) const { return {grid.cell(1, r), grid.cell(2, r)}; }
};

using texts = std::vector<std::string>;
using rows = std::set<std::int32_t>;

TEST_F(history_fixture, UndoAndRedoOfTypingRestoreTextMarkAndChangedRow) {
    type(2, 1, "Батон");
    EXPECT_EQ(marks.at(0), (row_mark{true, row_tint::edited}));
    EXPECT_TRUE(history.can_undo());

    const grid_edit* undone = history.undo(target());
    ASSERT_NE(undone, nullptr);
    ASSERT_EQ(undone->cells.size(), 1U);
    EXPECT_EQ(undone->cells[0].row, 1);
    EXPECT_EQ(row(1), (texts{"101", "Хлеб"}));
    EXPECT_EQ(marks.at(0), (row_mark{true, row_tint::none})); // read, untinted again
    EXPECT_EQ(changed.of(table), rows{});
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(history.undo(target()), nullptr);

    ASSERT_NE(history.redo(target()), nullptr);
    EXPECT_EQ(row(1), (texts{"101", "Батон"}));
    EXPECT_EQ(marks.at(0), (row_mark{true, row_tint::edited}));
    EXPECT_EQ(changed.of(table), rows{0});
    EXPECT_FALSE(history.can_redo());
    EXPECT_EQ(history.redo(target()), nullptr);
}

TEST_F(history_fixture, StepsGoBackNewestFirstAndANewEditDropsTheRedoTail) {
    type(1, 1, "201");
    type(1, 3, "203"); // a row no read filled: unknown before, known once typed
    type(1, 1, "301");
    EXPECT_EQ(marks.at(2), (row_mark{true, row_tint::edited}));

    history.undo(target());
    EXPECT_EQ(row(1)[0], "201");
    EXPECT_EQ(marks.at(0).tint, row_tint::edited); // still holds the first typing
    history.undo(target());
    EXPECT_EQ(row(3)[0], "");
    EXPECT_EQ(marks.at(2), row_mark{}); // blank and unknown as before
    EXPECT_EQ(changed.of(table), rows{0});
    EXPECT_TRUE(history.can_redo());

    type(2, 2, "Перец");
    EXPECT_FALSE(history.can_redo());
    history.undo(target());
    history.undo(target());
    EXPECT_EQ(row(1), (texts{"101", "Хлеб"}));
    EXPECT_EQ(row(2), (texts{"102", "Соль"}));
    EXPECT_EQ(changed.of(table), rows{});
    EXPECT_FALSE(history.can_undo());
}

TEST_F(history_fixture, APasteIsOneStepOverAllItsRows) {
    edit(2, 4, [&] {
        const std::vector<texts> pasted{{"902", "Тест"}, {"903", "Два"}, {"904", ""}};
        for (int i = 0; i < 3; ++i) {
            grid.set_cell(1, 2 + i, pasted[static_cast<std::size_t>(i)][0]);
            grid.set_cell(2, 2 + i, pasted[static_cast<std::size_t>(i)][1]);
            marks.edited(1 + i);
            changed.mark(table, 2 + i, 2 + i);
        }
    });
    const grid_edit* undone = history.undo(target());
    ASSERT_NE(undone, nullptr);
    EXPECT_EQ(undone->cells.size(), 5U); // row 4's empty name was empty before
    EXPECT_EQ(undone->rows.size(), 3U);
    EXPECT_EQ(row(2), (texts{"102", "Соль"}));
    EXPECT_EQ(row(3), (texts{"", ""}));
    EXPECT_EQ(row(4), (texts{"", ""}));
    EXPECT_EQ(marks.at(1), (row_mark{true, row_tint::none}));
    EXPECT_EQ(marks.at(2), row_mark{});
    EXPECT_EQ(marks.at(3), row_mark{});
    EXPECT_EQ(changed.of(table), rows{});
    EXPECT_FALSE(history.can_undo());

    history.redo(target());
    EXPECT_EQ(row(3), (texts{"903", "Два"}));
    EXPECT_EQ(marks.at(3), (row_mark{true, row_tint::edited}));
    EXPECT_EQ(changed.of(table), (rows{1, 2, 3}));
}

TEST_F(history_fixture, ClearingTheTableIsUndoneWithItsDataAndMarks) {
    type(2, 2, "Сахар");
    clear_table();
    EXPECT_FALSE(table.get_has_data());
    EXPECT_EQ(row(1), (texts{"", ""}));
    EXPECT_EQ(grid.cell(0, 1), ""); // the row numbers go too
    EXPECT_EQ(grid.cell(1, 0), "Код");

    history.undo(target());
    EXPECT_TRUE(table.get_has_data());
    EXPECT_EQ(row(1), (texts{"101", "Хлеб"}));
    EXPECT_EQ(row(2), (texts{"102", "Сахар"}));
    EXPECT_EQ(grid.cell(0, 4), "4");
    EXPECT_EQ(marks.at(0), (row_mark{true, row_tint::none}));
    EXPECT_EQ(marks.at(1), (row_mark{true, row_tint::edited}));
    EXPECT_EQ(marks.at(2), row_mark{});

    history.redo(target());
    EXPECT_FALSE(table.get_has_data());
    EXPECT_EQ(row(2), (texts{"", ""}));
    EXPECT_EQ(marks.at(0), (row_mark{false, row_tint::edited}));

    history.undo(target());
    history.undo(target()); // and the typing before it
    EXPECT_EQ(row(2), (texts{"102", "Соль"}));
    EXPECT_EQ(marks.at(1), (row_mark{true, row_tint::none}));
    EXPECT_TRUE(table.get_has_data());
}

TEST_F(history_fixture, EditsThatChangeNothingAreNoSteps) {
    edit(1, 1, [&] { grid.set_cell(1, 1, "101"); });
    const edit_snapshot empty_table_before(target().source());
    history.record(empty_table_before, target().source());
    EXPECT_FALSE(history.can_undo());
    // A row marked edited without its text changing still is a step: its tint shows it.
    edit(3, 3, [&] { marks.edited(2); });
    EXPECT_TRUE(history.can_undo());
}

// A write or a save marks rows anew between an edit and its undo: the undone row's text
// then no longer matches what was written or saved, so it shows as edited and counts as
// changed (for a save needlessly: a changed-only write sends it once more).
TEST_F(history_fixture, AnUndoAfterAWriteOrSaveLeavesTheRowEdited) {
    struct between_case {
        const char* what;
        row_mark after_write;
        bool changed_after_write;
    };
    const std::vector<between_case> cases{
        {"written and confirmed", {true, row_tint::none}, false},
        {"written, not confirmed", {true, row_tint::unconfirmed}, true},
        {"written, read back different", {true, row_tint::mismatched}, true},
        {"saved to a file", {true, row_tint::none}, true},
    };
    for (const between_case& c : cases) {
        SCOPED_TRACE(c.what);
        history.clear();
        grid.set_cell(2, 1, "Хлеб");
        marks.set(0, {true});
        changed.unmark(table, 1, 4);

        type(2, 1, "Батон");
        marks.set(0, c.after_write);
        if (c.changed_after_write) {
            changed.mark(table, 1, 1);
        } else {
            changed.unmark(table, 1, 1);
        }
        history.undo(target());
        EXPECT_EQ(row(1), (texts{"101", "Хлеб"}));
        EXPECT_EQ(marks.at(0), (row_mark{true, row_tint::edited}));
        EXPECT_EQ(changed.of(table), rows{0});
    }
}

TEST_F(history_fixture, ClearForgetsEveryStep) {
    type(1, 1, "201");
    type(1, 2, "202");
    history.undo(target());
    history.clear();
    EXPECT_FALSE(history.can_undo());
    EXPECT_FALSE(history.can_redo());
    EXPECT_EQ(history.undo(target()), nullptr);
    EXPECT_EQ(row(1)[0], "201");
}

} // namespace
} // namespace kaltrix
