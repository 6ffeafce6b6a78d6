// The table model: sparse rows and cells, deep copies, the interval checks, button states.
#include "base/button_states.h"
#include "tables/cell.h"
#include "tables/table.h"
#include "tables/table_row.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using kaltrix::interval_check;
using kaltrix::t;
using kaltrix::t_base;

// The two extremes serve the interval tests, where a sum or difference in 32 bits would overflow.
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Texts fill the columns from 0 upwards. With fewer texts than columns the rest stay unset and
// read as empty: row_of(2, {"x"}) has two columns but a single cell.
t_base row_of(std::int32_t columns, std::initializer_list<const char*> texts) {
    t_base row(columns);
    std::int32_t k = 0;
    for (const char* text : texts) {
        row.set_cell(k++, text);
    }
    return row;
}

TEST(Cell, EmptyByDefaultAndCopiesItsText) {
    EXPECT_EQ(kaltrix::el_tab().get_text(), "");
    kaltrix::el_tab cell("abc");
    kaltrix::el_tab copy = cell;
    // The original is replaced after the copy was taken, so a copy that shared its text would now
    // read "x".
    cell = kaltrix::el_tab("x");
    EXPECT_EQ(copy.get_text(), "abc");
}

TEST(Row, SparseCellsIndependentOfColumnCount) {
    t_base row(3);
    EXPECT_EQ(row.get_column_count(), 3);
    EXPECT_EQ(row.get_cell(1), "");
    EXPECT_EQ(row.get_cell(-7), "");
    row.set_cell(1, "a");
    row.set_cell(1, "b");
    // The column count does not limit where a cell may be stored, nor does storing one raise it.
    row.set_cell(40, "beyond");
    EXPECT_EQ(row.get_cell(1), "b");
    EXPECT_EQ(row.get_cell(40), "beyond");
    EXPECT_EQ(row.get_column_count(), 3);
    // Only columns 1 and 40 are held: writing column 1 twice replaced its text, and reading the
    // unset column -7 added nothing.
    EXPECT_EQ(row.cells().size(), 2u);
    EXPECT_EQ(t_base().get_column_count(), 0);
}

TEST(Row, CopiesAreIndependent) {
    t_base source = row_of(2, {"a", "b"});
    t_base copy = source;
    copy.set_cell(0, "changed");
    EXPECT_EQ(source.get_cell(0), "a");
    EXPECT_EQ(copy.get_cell(1), "b");
    EXPECT_EQ(copy.get_column_count(), 2);
}

TEST(Table, ConstructedFromItsDescriptor) {
    // The arguments are the first flag, write permission, the third and fourth flags, records,
    // columns, table number and batch reading. Only write permission is 0, so swapping it with a
    // neighbour shows.
    const t table(1, 0, 1, 1, 14000, 10, 7, 1);
    EXPECT_EQ(table.get_first_flag(), 1);
    EXPECT_EQ(table.get_write_permitted(), 0);
    EXPECT_EQ(table.get_third_flag(), 1);
    EXPECT_EQ(table.get_fourth_flag(), 1);
    EXPECT_EQ(table.get_record_count(), 14000);
    EXPECT_EQ(table.get_column_count(), 10);
    EXPECT_EQ(table.get_table_number(), 7);
    EXPECT_EQ(table.get_batch_read(), 1);
    EXPECT_EQ(table.get_title(3), "");
    EXPECT_EQ(table.get_flag(3), "");
    // The first record starts at 1, while the interval starts as 0 to 0, which check_interval
    // rejects until both ends are set.
    EXPECT_EQ(table.get_first_record(), 1);
    EXPECT_EQ(table.get_interval_start(), 0);
    EXPECT_EQ(table.get_interval_end(), 0);
    EXPECT_FALSE(table.get_has_data());
    EXPECT_TRUE(table.rows().empty());
    EXPECT_EQ(table.get_default_ext(), "");
    EXPECT_EQ(table.get_dialog_title(), "");
    EXPECT_EQ(table.get_file_filter(), "");

    const t empty;
    EXPECT_EQ(empty.get_column_count(), 0);
    EXPECT_EQ(empty.get_record_count(), 0);
    EXPECT_EQ(empty.get_write_permitted(), 0);
    EXPECT_EQ(empty.get_first_record(), 1);
    EXPECT_FALSE(empty.get_has_data());
}

TEST(Table, MissingRowIsEmptyAndPutRowReplaces) {
    t table(1, 1, 0, 0, 20, 3, 4, 1);
    const t_base missing = table.get_row(5);
    EXPECT_EQ(missing.get_column_count(), 0);
    EXPECT_TRUE(missing.cells().empty());
    EXPECT_EQ(table.find_row(5), nullptr);
    EXPECT_FALSE(table.get_has_data()) << "reading a row must not mark data";

    table.put_row(5, row_of(3, {"a", "b", "c"}));
    // The second row is narrower and fills only column 0. Had it been merged into the first, "b"
    // would remain in column 1.
    table.put_row(5, row_of(2, {"x"}));
    const t_base stored = table.get_row(5);
    EXPECT_EQ(stored.get_column_count(), 2);
    EXPECT_EQ(stored.get_cell(0), "x");
    EXPECT_EQ(stored.get_cell(1), "") << "the replaced row's cells must be gone";
    EXPECT_EQ(table.rows().size(), 1u);
}

// Whether a table has data is a flag of its own, not derived from its rows: storing a row without
// cells sets it, and clearing it removes nothing.
TEST(Table, PutRowOfAnEmptyRowSetsHasData) {
    t table(1, 1, 0, 0, 20, 3, 4, 1);
    table.put_row(0, t_base());
    EXPECT_TRUE(table.get_has_data());
    table.set_has_data(false);
    EXPECT_FALSE(table.get_has_data());
    EXPECT_EQ(table.rows().size(), 1u) << "clearing the flag keeps the rows";
}

TEST(Table, CopyIsDeepAndIndependent) {
    t source(1, 1, 1, 1, 20, 2, 9, 1);
    source.set_title(0, "A");
    source.set_flag(0, "1");
    source.put_row(0, row_of(2, {"r0c0", "r0c1"}));
    source.put_row(7, row_of(2, {"r7c0"}));
    source.set_interval_start(1);
    source.set_interval_end(8);
    source.set_first_record(3);
    source.set_default_ext(".ART");
    source.set_dialog_title("title");
    source.set_file_filter("filter");

    t copy = source;
    EXPECT_TRUE(copy.get_has_data());
    EXPECT_EQ(copy.get_row(7).get_cell(0), "r7c0");
    EXPECT_EQ(copy.get_title(0), "A");
    EXPECT_EQ(copy.get_flag(0), "1");
    EXPECT_EQ(copy.get_interval_end(), 8);
    EXPECT_EQ(copy.get_first_record(), 3);
    EXPECT_EQ(copy.get_default_ext(), ".ART");
    EXPECT_EQ(copy.get_write_permitted(), 1);

    // The row is edited as a separate object and reaches the table only through put_row.
    t_base changed = copy.get_row(0);
    changed.set_cell(0, "changed");
    copy.put_row(0, changed);
    copy.put_row(3, row_of(1, {"new"}));
    copy.set_title(0, "B");
    copy.set_has_data(false);

    // Each edit made to the copy is checked against the source: a changed row, an added row, a
    // changed title and a cleared flag.
    EXPECT_EQ(source.get_row(0).get_cell(0), "r0c0");
    EXPECT_EQ(source.find_row(3), nullptr);
    EXPECT_EQ(source.get_title(0), "A");
    EXPECT_TRUE(source.get_has_data());
    EXPECT_EQ(copy.get_row(0).get_cell(0), "changed");
}

struct interval_case {
    std::int32_t start;
    std::int32_t end;
    bool valid;
};

TEST(Table, CheckInterval) {
    const t table(1, 1, 0, 0, 20, 3, 4, 1);
    // Both ends are inclusive and count from 1 up to the record count, here 20, so 7 to 7 is one
    // record, while 0 and 21 lie outside. The pair of extremes has a length that does not fit in
    // 32 bits.
    const interval_case cases[] = {
        {1, 20, true}, {7, 7, true},         {20, 20, true},  {0, 5, false},
        {5, 4, false}, {1, 21, false},       {-3, 2, false},  {int_min, int_max, false},
        {1, 1, true},  {int_max, 20, false}, {21, 21, false},
    };
    for (const interval_case& c : cases) {
        EXPECT_EQ(table.check_interval(c.start, c.end), c.valid) << c.start << ".." << c.end;
    }
    EXPECT_FALSE(t().check_interval(1, 1)) << "a table without records has no valid interval";
}

// An interval of records is to be placed from record first on, so the last one used is first +
// (end - start + 1) - 1, which must not exceed records.
struct transfer_case {
    std::int32_t records;
    std::int32_t start;
    std::int32_t end;
    std::int32_t first;
    interval_check expected;
};

TEST(Table, CheckTransferIntervalAppliesTheFirstRecordRule) {
    // 5 to 10 is six records: from 15 they end at 20, from 16 at 21. A bad interval is reported as
    // such, whatever the first record. In the last case the end is exactly int_max, though adding
    // the length before subtracting 1 would overflow in 32 bits.
    const transfer_case cases[] = {
        {20, 1, 20, 1, interval_check::ok},
        {20, 1, 20, 2, interval_check::bad_first_record}, // 2 + 20 - 1 = 21 > 20
        {20, 5, 10, 15, interval_check::ok},              // records 15 .. 20
        {20, 5, 10, 16, interval_check::bad_first_record},
        {20, 0, 10, 1, interval_check::bad_interval},
        {20, 10, 5, 1, interval_check::bad_interval},
        {20, 1, 21, 1, interval_check::bad_interval},
        // would wrap to a negative sum in 32 bits and pass
        {20, 1, 20, int_max, interval_check::bad_first_record},
        {int_max, 1, int_max, 2, interval_check::bad_first_record},
        {int_max, 1, int_max, 1, interval_check::ok},
    };
    for (const transfer_case& c : cases) {
        const t table(1, 1, 0, 0, c.records, 3, 4, 1);
        EXPECT_EQ(kaltrix::check_transfer_interval(table, c.start, c.end, c.first), c.expected)
            << c.records << ": " << c.start << ".." << c.end << " from " << c.first;
    }
}

TEST(Table, IntervalCheckMessages) {
    EXPECT_EQ(kaltrix::interval_check_message(interval_check::bad_interval),
              kaltrix::cp("Проверьте интервал кодирования!!!"));
    EXPECT_EQ(kaltrix::interval_check_message(interval_check::bad_first_record),
              kaltrix::cp("Проверьте номер первой записи в ЭККА!!!"));
    // Success gives an empty text, so there is nothing to show.
    EXPECT_EQ(kaltrix::interval_check_message(interval_check::ok), "");
}

// An unknown key and one set to false read the same, so get_state cannot tell whether a button was
// ever set.
TEST(ButtonStates, UnknownKeyIsDisabledAndStatesReplace) {
    kaltrix::val_but states;
    EXPECT_FALSE(states.get_state(4));
    states.set_state(4, true);
    states.set_state(9, true);
    states.set_state(9, false);
    EXPECT_TRUE(states.get_state(4));
    EXPECT_FALSE(states.get_state(9));
    EXPECT_FALSE(states.get_state(-1));
}

} // namespace
