// The changed-rows bookkeeping the grid window keeps, and the pairing of a file's records
// with a table's rows that the command line's --changed-only write and diff rest on.
#include "editor/changed_rows.h"
#include "tables/table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using rows = std::set<std::int32_t>;

// Gives tables of 100 records in which only the column count and the table number vary, so two
// tables of equal width differ by number alone.
t table_of(std::int32_t columns, std::int32_t number) {
    return t(1, 1, 1, 1, 100, columns, number, 1);
}

t_base row_of(std::int32_t columns, const std::vector<std::string>& cells) {
    t_base row(columns);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        row.set_cell(static_cast<std::int32_t>(c), cells[c]);
    }
    return row;
}

// Rows go in as grid rows, counted from 1 with both ends included, and come out of of() as model
// rows, counted from 0: marking 3 to 5 gives {2, 3, 4}. A range whose first row is past its last
// changes nothing, for mark and unmark alike.
TEST(ChangedRows, MarksAndUnmarksGridRowsOfEachTableApart) {
    const t goods = table_of(2, 3);
    const t cashiers = table_of(2, 4);
    changed_rows marks;
    EXPECT_EQ(marks.of(goods), rows{});

    marks.mark(goods, 3, 5); // grid row 1 is model row 0
    marks.mark(cashiers, 2, 2);
    marks.mark(goods, 9, 8); // an empty range
    EXPECT_EQ(marks.of(goods), (rows{2, 3, 4}));
    EXPECT_EQ(marks.of(cashiers), rows{1});

    marks.unmark(goods, 4, 4);
    EXPECT_EQ(marks.of(goods), (rows{2, 4}));
    marks.unmark(goods, 5, 1); // an empty range
    EXPECT_EQ(marks.of(goods), (rows{2, 4}));
    // The range may reach past the marked rows; it clears what lies inside it and leaves the other
    // table's mark alone.
    marks.unmark(goods, 1, 100);
    EXPECT_EQ(marks.of(goods), rows{});
    EXPECT_EQ(marks.of(cashiers), rows{1});
}

TEST(ChangedRows, AWriteUnmarksWhatItGotThroughButTheUnconfirmedRecords) {
    struct write_case {
        const char* what;
        std::int64_t written;
        std::vector<std::int32_t> unconfirmed;
        rows after;
    };
    // Interval from grid row 3 (model row 2) as register records 10 ... on; marked beforehand
    // are model rows 1, 2, 3, 4 and 8.
    const std::vector<write_case> cases = {
        {"refused at once", 0, {}, {1, 2, 3, 4, 8}},
        {"all of four rows confirmed", 4, {}, {1, 8}},
        {"two rows got through", 2, {}, {1, 4, 8}},
        {"record 11 not confirmed", 4, {11}, {1, 3, 8}},
        {"a row not marked before and not confirmed", 7, {15}, {1, 7}},
    };
    // Table and marks are built anew for each case, so no case sees what an earlier write
    // unmarked.
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        t goods = table_of(2, 3);
        goods.set_interval_start(3);
        goods.set_first_record(10);
        changed_rows marks;
        marks.mark(goods, 2, 5);
        marks.mark(goods, 9, 9);
        // Record 10 stands for model row 2, so record 11 is model row 3. With four records
        // written, model rows 2 to 5 lose their marks, which leaves {1, 8}; if record 11 is
        // unconfirmed, 3 stays as well. With seven written, rows 2 to 8 are unmarked and record 15
        // puts a mark on row 7, which had none.
        marks.confirm_write(goods, c.written, c.unconfirmed);
        EXPECT_EQ(marks.of(goods), c.after);
    }
}

TEST(ChangedRows, PairsTheFileRecordsWithTheTableRowsOfTheInterval) {
    t goods = table_of(2, 3);
    goods.put_row(1, row_of(2, {"a", "b"}));
    goods.put_row(2, row_of(2, {"c", "d"}));
    // Model row 3 is not stored: it reads as empty cells.

    struct pair_case {
        const char* what;
        std::string file;
        std::vector<std::optional<std::string>> file_texts;
        std::set<std::int32_t> differing;
    };
    // Records are cut by the column count, not by line ends: "a;b;c;" and "d;;;" together make
    // three records of two fields. A record the file lacks counts as differing even where the
    // table's row is empty, so the short file gives {2, 3}. Records past the interval are ignored.
    const std::vector<pair_case> cases = {
        {"the same records", "a;b;\r\nc;d;\r\n;;\r\n", {"a;b;", "c;d;", ";;"}, {}},
        {"one record differs", "a;b;\r\nc;X;\r\n;;\r\n", {"a;b;", "c;X;", ";;"}, {2}},
        {"a short file", "a;b;\r\n", {"a;b;", std::nullopt, std::nullopt}, {2, 3}},
        {"records run over line ends", "a;b;c;\r\nd;;;", {"a;b;", "c;d;", ";;"}, {}},
        {"an empty file", "", {std::nullopt, std::nullopt, std::nullopt}, {1, 2, 3}},
        {"a longer file", "a;b;\r\nc;d;\r\n;;\r\ne;f;\r\n", {"a;b;", "c;d;", ";;"}, {}},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Grid rows 2 ... 4 as register records 7 ... 9.
        const std::vector<record_pair> pairs = pair_records(goods, 2, 4, 7, c.file);
        // Stops the case on a wrong count, since the loop below indexes held and file_texts by the
        // pair's position.
        ASSERT_EQ(pairs.size(), 3U);
        const std::vector<std::string> held = {"a;b;", "c;d;", ";;"};
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].register_record, 7 + static_cast<std::int32_t>(i));
            EXPECT_EQ(pairs[i].model_row, 1 + static_cast<std::int32_t>(i));
            EXPECT_EQ(pairs[i].held, held[i]);
            EXPECT_EQ(pairs[i].file, c.file_texts[i]);
        }
        EXPECT_EQ(differing_rows(pairs), c.differing);
    }
    // With the first grid row past the last there is nothing to pair, whatever the file holds.
    EXPECT_TRUE(pair_records(goods, 3, 2, 1, "a;b;\r\n").empty());
}

} // namespace
} // namespace kaltrix
