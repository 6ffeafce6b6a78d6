/*
 * Checks that a grid of text cells, addressed by column and then row, keeps each text in its own
 * place, and that bad positions and sizes do no damage. A grid gets its size from resize, which
 * also empties it, so cells are set only afterwards. clear_rows keeps the size and the title row
 * 0.
 */
#include "editor/string_grid.h"

#include <gtest/gtest.h>

namespace kaltrix {
namespace {

TEST(StringGrid, ResizeEmptiesEveryCellAndOutOfRangeIsHarmless) {
    string_grid grid;
    grid.resize(3, 4);
    grid.set_cell(2, 3, "last");
    grid.set_cell(0, 0, "corner");
    EXPECT_EQ(grid.cell(2, 3), "last");

    // The size is the same as before, yet the old texts must go.
    grid.resize(3, 4);
    EXPECT_EQ(grid.column_count(), 3);
    EXPECT_EQ(grid.row_count(), 4);
    EXPECT_EQ(grid.cell(2, 3), "");
    EXPECT_EQ(grid.cell(0, 0), "");

    // Writes outside the grid are dropped, reads give empty text.
    grid.set_cell(3, 0, "x");
    grid.set_cell(0, 4, "x");
    grid.set_cell(-1, 0, "x");
    grid.set_cell(0, -1, "x");
    EXPECT_EQ(grid.cell(3, 0), "");
    EXPECT_EQ(grid.cell(0, 4), "");
    EXPECT_EQ(grid.cell(-1, -1), "");
    // A dropped write must not land in another cell either, as (3, 0) would in (0, 1) if rows of
    // three were stored end to end.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(grid.cell(c, r), "") << c << "," << r;
        }
    }

    // A negative column count is taken as 0.
    grid.resize(-2, 5);
    EXPECT_EQ(grid.column_count(), 0);
    EXPECT_EQ(grid.cell(0, 0), "");
}

TEST(StringGrid, CellsAreKeptByColumnAndRow) {
    string_grid grid;
    grid.resize(4, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Texts such as "2:1" differ from cell to cell, so swapped coordinates would show.
            grid.set_cell(c, r, std::to_string(c) + ":" + std::to_string(r));
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(grid.cell(c, r), std::to_string(c) + ":" + std::to_string(r));
        }
    }
}

TEST(StringGrid, ClearRowsEmptiesColumnZeroTooButKeepsTheTitleRow) {
    string_grid grid;
    grid.resize(3, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            grid.set_cell(c, r, "v");
        }
    }
    grid.clear_rows();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(grid.cell(c, 0), "v");
        EXPECT_EQ(grid.cell(c, 1), "");
        EXPECT_EQ(grid.cell(c, 2), "");
    }

    string_grid titles_only;
    titles_only.resize(2, 1);
    titles_only.set_cell(1, 0, "t");
    titles_only.clear_rows();
    EXPECT_EQ(titles_only.cell(1, 0), "t");
}

} // namespace
} // namespace kaltrix
