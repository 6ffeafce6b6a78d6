/*
 * Checks how tables are written to and read from files of cells that each end in ";", and how
 * files are replaced on disk. The fixture builds a catalogue and a temporary folder; its save and
 * open_into helpers chain extension, formatting, writing, reading and loading, so many cases run a
 * table through real files and compare cells or bytes. Other cases hand byte strings straight to
 * the parser and the inspector and compare the records found. The last group drives file
 * replacement through failures, links, devices and pipes, and looks at the folder listing as well
 * as the content. Intervals count rows from 1, while get_row and put_row count from 0.
 */
#include "base/files.h"
#include "editor/table_file.h"
#include "plain_files.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

using test::files_in;
using test::read_plain;
using test::write_plain;

// The line expected for a row that holds nothing: for 10 columns it is ten ";" and CR LF, 12
// bytes, because an empty cell still gets its separator.
std::string separators_line(int n) {
    return std::string(static_cast<std::size_t>(n), ';') + "\r\n";
}

// The cells 0 ... N-1 of a stored row, as the grid would show them.
std::vector<std::string> cells_of(const t& table, int row) {
    std::vector<std::string> cells;
    const t_base stored = table.get_row(row);
    for (int c = 0; c < table.get_column_count(); ++c) {
        cells.push_back(stored.get_cell(c));
    }
    return cells;
}

// Cells not given stay unset, so row_of(10, {"101"}) is a ten-column row with one cell stored.
// Nothing here limits the cells to the column count.
t_base row_of(int columns, const std::vector<std::string>& cells) {
    t_base row(columns);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        row.set_cell(static_cast<int>(c), cells[c]);
    }
    return row;
}

// Every record parse_table_file hands out, in order.
struct parsed {
    // What parse_table_file returned, kept beside the collected records so that a test can check
    // the count against the records that really arrived.
    int result = 0;
    std::vector<int> indexes;
    std::vector<t_base> rows;
};

parsed parse(std::string_view bytes, int columns, int max_records) {
    parsed p;
    // Index and row are pushed in the same call, so indexes[i] always belongs to rows[i]. Inside
    // the callback row is a named variable, hence the std::move further down; without it the row
    // would be copied.
    p.result = parse_table_file(bytes, columns, max_records, [&p](int i, t_base&& row) {
        p.indexes.push_back(i);
        p.rows.push_back(std::move(row));
    });
    return p;
}

// The same list for a row that stands alone. The width comes from the caller, and cells the row
// never stored are expected to read as empty strings.
std::vector<std::string> cells_of(const t_base& row, int columns) {
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) {
        cells.push_back(row.get_cell(c));
    }
    return cells;
}

// GoogleTest builds a new fixture object for each TEST_F, so every case starts with its own
// catalogue and its own folder, and rows stored by one case are not seen by the next.
class table_file_test : public ::testing::Test {
protected:
    // Must stay above the references below: members are initialised in the order of declaration,
    // and those references point into this catalogue.
    catalogue tables;
    test::temp_dir dir;
    t& goods = *tables.find(table_list::basic, 0);     // 10 columns, 14000 records, ".ART"
    t& operators = *tables.find(table_list::basic, 2); // 3 columns, 30 records
    t& discounts = *tables.find(table_list::basic, 3); // no file texts

    // A failed ASSERT in SetUp keeps the test body from running, so a change to the catalogue is
    // reported here and not as a puzzling mismatch of bytes or shifted cells.
    void SetUp() override {
        // The cases below rely on these shapes of the catalogue's tables.
        ASSERT_EQ(goods.get_column_count(), 10);
        ASSERT_EQ(goods.get_default_ext(), ".ART");
        ASSERT_EQ(operators.get_column_count(), 3);
        ASSERT_TRUE(discounts.get_default_ext().empty());
    }

    // Rows 1 ... 12 of the goods table hold "old r" in column 0 and "keep" in column 9.
    void fill_goods_with_old_rows() {
        // r is the number used in intervals and put_row takes the index, so row 12 is stored at
        // index 11. Two marked columns, the first and the last, let a test see whether a row was
        // replaced whole.
        for (int r = 1; r <= 12; ++r) {
            goods.put_row(r - 1, row_of(10, {"old " + std::to_string(r), "", "", "", "", "", "", "",
                                             "", "keep"}));
        }
    }

    // The table as the catalogue builds it, without the rows a test stored meanwhile.
    static t fresh(int item) { return *catalogue().find(table_list::basic, item); }

    // The open path of the windows and the command line: read the file, load the interval.
    int open_into(t& table, int start, int end, const fs::path& path) {
        const auto bytes = read_file_bytes(path);
        // EXPECT does not stop the helper, so a file that could not be read still has to yield a
        // value: -1, which matches none of the counts the cases expect.
        EXPECT_TRUE(bytes.has_value()) << path;
        return bytes ? load_table_file(table, start, end, *bytes) : -1;
    }

    // The save path: force the table's extension, format the interval, replace the file.
    fs::path save(const t& table, int start, int end, const std::string& chosen) {
        // With ".ART" a chosen "goods.txt" becomes "goods.ART"; with the empty extension of the
        // discounts table "x.txt" becomes "x".
        const fs::path path = replace_extension(chosen, table.get_default_ext());
        EXPECT_TRUE(write_file_replacing(path, format_table_file(table, start, end))) << path;
        // The path really written, which can differ from the chosen one; callers must read the
        // file back from here.
        return path;
    }
};

TEST(replace_extension, cases) {
    struct case_t {
        std::string name, ext, expected;
    };
    // Only a dot in the last part of the path starts an extension, and "/", "\" and ":" each end
    // the part before it. So "a.b:goods" gains ".ART" and keeps "a.b", while "goods.tar.gz" loses
    // just ".gz". A trailing dot counts as an empty extension and is replaced, not doubled.
    const std::vector<case_t> cases{
        {"goods.txt", ".ART", "goods.ART"},
        {"goods", ".ART", "goods.ART"},
        {"goods.", ".ART", "goods.ART"},
        {"goods.tar.gz", ".ART", "goods.tar.ART"},
        {"C:\\data.old\\goods", ".ART", "C:\\data.old\\goods.ART"},
        {"C:\\data.old\\goods.txt", ".ART", "C:\\data.old\\goods.ART"},
        {"/tmp/data.old/goods", ".ART", "/tmp/data.old/goods.ART"},
        {"/tmp/data.old/goods.art", ".ART", "/tmp/data.old/goods.ART"},
        {"a.b:goods", ".ART", "a.b:goods.ART"},
        {"x.txt", "", "x"},
        {"x", "", "x"},
        {"/tmp/dir.d/x", "", "/tmp/dir.d/x"},
        {"", ".ART", ".ART"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_extension(c.name, c.ext), c.expected) << c.name << " + " << c.ext;
    }
}

TEST_F(table_file_test, goods_txt_is_saved_as_goods_art_with_empty_lines_for_unstored_rows) {
    // No goods row was stored before, so each of the three rows in the interval must come out as a
    // bare line of separators.
    const fs::path path = save(goods, 1, 3, (dir.path() / "goods.txt").string());
    EXPECT_EQ(path.filename(), "goods.ART");
    // The listing shows two things at once: nothing was created under the chosen name goods.txt,
    // and no temporary file stayed behind.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.ART"});
    EXPECT_EQ(read_plain(path), separators_line(10) + separators_line(10) + separators_line(10));
}

TEST_F(table_file_test, dotted_folder_name_is_not_an_extension) {
    fs::create_directory(dir.path() / "data.old");
    // Two cells are given out of ten. The file line then has one ";" after "101" and nine after
    // the second cell: its own and those of the eight empty cells.
    goods.put_row(0, row_of(10, {"101", cp("Хлеб")}));
    // The chosen name has no dot of its own; the only one is in the folder name. Cutting at the
    // last dot of the whole string would save to "data.ART" beside the folder.
    const fs::path path = save(goods, 1, 1, (dir.path() / "data.old" / "goods").string());
    EXPECT_EQ(path, dir.path() / "data.old" / "goods.ART");
    EXPECT_EQ(read_plain(path), "101;" + cp("Хлеб") + ";;;;;;;;;\r\n");
    EXPECT_EQ(files_in(dir.path() / "data.old"), std::vector<std::string>{"goods.ART"});
}

TEST_F(table_file_test, table_without_file_texts_saves_x_txt_as_x) {
    discounts.put_row(0, row_of(4, {"1", "5", "0", "0"}));
    const fs::path path = save(discounts, 1, 1, (dir.path() / "x.txt").string());
    EXPECT_EQ(path.filename(), "x");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"x"});
    EXPECT_EQ(read_plain(path), "1;5;0;0;\r\n");
}

TEST_F(table_file_test, format_writes_each_cell_with_its_separator_and_skips_extra_cells) {
    // Cells outside 0 ... 2 are put into a three-column row on purpose: the writer must go by the
    // column count, not by the cells the row happens to hold.
    t_base row(3);
    row.set_cell(0, "101");
    row.set_cell(2, "a;b"); // no escaping
    row.set_cell(7, "beyond the column count");
    row.set_cell(-1, "before column 0");
    operators.put_row(4, row);
    // Index 4 is row 5, and row 6 was never stored. The ";" inside "a;b" goes out as it is, so
    // this line would read back as four cells, with "b" opening the next record.
    EXPECT_EQ(format_table_file(operators, 5, 6), "101;;a;b;\r\n;;;\r\n");
    // An interval that ends before it starts holds no rows and gives no bytes, not even a line
    // end.
    EXPECT_EQ(format_table_file(operators, 6, 5), "");

    // Cells far longer than a line usually is, line feeds in them, and rows never stored
    // before and after.
    const std::string long_text(10000, 'x');
    // Index 9 is row 10, so the interval 9 to 11 has an unstored row on either side of the long
    // one.
    operators.put_row(9, row_of(3, {long_text, "a\nb\n" + long_text, ""}));
    EXPECT_EQ(format_table_file(operators, 9, 11),
              ";;;\r\n" + long_text + ";a\r\nb\r\n" + long_text + ";;\r\n;;;\r\n");
}

TEST_F(table_file_test, lf_inside_a_cell_goes_out_as_cr_lf_and_is_lost_on_reading) {
    // Only the LF is expanded on writing, whatever stands before it. A cell that already holds CR
    // LF therefore goes out as CR CR LF, and reading takes away just the last two, which leaves
    // "cr\rlf".
    operators.put_row(0, row_of(3, {"line1\nline2", "\n", "cr\r\nlf"}));
    const fs::path path = save(operators, 1, 1, (dir.path() / "ops").string());
    EXPECT_EQ(read_plain(path), "line1\r\nline2;\r\n;cr\r\r\nlf;\r\n");

    // Loading into a separate table makes sure the cells compared below came from the file and not
    // from the row stored above.
    t reopened = fresh(2);
    EXPECT_EQ(open_into(reopened, 1, 1, path), 1);
    EXPECT_EQ(cells_of(reopened, 0), (std::vector<std::string>{"line1line2", "", "cr\rlf"}));
}

TEST_F(table_file_test, six_lines_into_rows_5_to_10_replace_exactly_those_rows) {
    fill_goods_with_old_rows();
    std::string file;
    for (int k = 1; k <= 8; ++k) { // two lines more than the interval takes
        // Nine ";" follow the first cell: one closes it and eight close the empty cells 1 ... 8.
        // That puts "n" into column 9, where the old rows have "keep".
        file += "new " + std::to_string(k) + ";;;;;;;;;n;\r\n";
    }
    write_plain(dir.path() / "six.ART", file);

    // The interval takes 10 - 5 + 1 = 6 records, so "new 7" and "new 8" are not loaded.
    EXPECT_EQ(open_into(goods, 5, 10, dir.path() / "six.ART"), 6);
    for (int r = 1; r <= 12; ++r) {
        const bool inside = r >= 5 && r <= 10;
        // The file's first line lands in row 5, hence r - 4: row 5 shows "new 1" and row 10 shows
        // "new 6". Rows 4 and 11 on the edges must still be the old ones.
        EXPECT_EQ(goods.get_row(r - 1).get_cell(0),
                  inside ? "new " + std::to_string(r - 4) : "old " + std::to_string(r))
            << "row " << r;
        EXPECT_EQ(goods.get_row(r - 1).get_cell(9), inside ? "n" : "keep") << "row " << r;
    }
}

TEST_F(table_file_test, four_lines_into_1_to_10_store_row_5_empty_and_leave_the_rest) {
    fill_goods_with_old_rows();
    // Cleared first, so that the check after the load shows the load itself set it.
    goods.set_has_data(false);
    write_plain(dir.path() / "four.ART",
                "1;a;;;;;;;;;\r\n2;b;;;;;;;;;\r\n3;c;;;;;;;;;\r\n4;d;;;;;;;;;\r\n");

    // Four full records and one empty one: when the input ends before anything of the next record
    // was read, the reader still hands out that record, and it overwrites row 5. Rows 6 to 10 lie
    // in the interval but get no record, so they keep their old cells.
    EXPECT_EQ(open_into(goods, 1, 10, dir.path() / "four.ART"), 5);
    EXPECT_TRUE(goods.get_has_data());
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(goods.get_row(r - 1).get_cell(0), std::to_string(r));
    }
    const t_base row5 = goods.get_row(4);
    EXPECT_EQ(row5.get_column_count(), 10);
    // The row has its ten columns but stores no cell at all; "old 5" and "keep" are gone.
    EXPECT_TRUE(row5.cells().empty());
    for (int r = 6; r <= 12; ++r) {
        EXPECT_EQ(goods.get_row(r - 1).get_cell(0), "old " + std::to_string(r));
        EXPECT_EQ(goods.get_row(r - 1).get_cell(9), "keep");
    }
}

TEST_F(table_file_test, surplus_cell_shifts_every_later_record) {
    write_plain(dir.path() / "shift", "a;b;c;X;\r\nd;e;f;\r\ng;h;i;\r\n");
    // Records are cut by counting cells, not lines. The ten cells a, b, c, X, d ... i make three
    // full records and a fourth that holds only "i". As that fourth record was begun, no extra
    // empty one follows it.
    EXPECT_EQ(open_into(operators, 1, 30, dir.path() / "shift"), 4);
    EXPECT_EQ(cells_of(operators, 0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(cells_of(operators, 1), (std::vector<std::string>{"X", "d", "e"}));
    EXPECT_EQ(cells_of(operators, 2), (std::vector<std::string>{"f", "g", "h"}));
    EXPECT_EQ(cells_of(operators, 3), (std::vector<std::string>{"i", "", ""}));
}

TEST_F(table_file_test, short_line_continues_with_the_next_line) {
    write_plain(dir.path() / "short", "a;b;\r\nc;d;e;f;\r\n");
    // The six cells fill the two records of the interval exactly. Reading stops at that limit, so
    // no empty record is added as it would be with a wider interval.
    EXPECT_EQ(open_into(operators, 1, 2, dir.path() / "short"), 2);
    EXPECT_EQ(cells_of(operators, 0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(cells_of(operators, 1), (std::vector<std::string>{"d", "e", "f"}));
}

TEST_F(table_file_test, round_trip_keeps_every_cell_byte) {
    // Every byte except the three the format cannot carry (";", LF, Ctrl-Z), spread over the
    // cells, a lone CR at the start, in the middle and at the end of a cell included.
    std::string all;
    // An int counter can pass 255 and end the loop. 253 of the 256 byte values are collected.
    for (int b = 0; b < 256; ++b) {
        if (b != ';' && b != '\n' && b != 0x1a) {
            all.push_back(static_cast<char>(b));
        }
    }
    for (int r = 1; r <= 40; ++r) {
        t_base row(10);
        for (int c = 0; c < 10; ++c) {
            if ((r + c) % 4 == 0) {
                continue; // some cells stay empty
            }
            // The start moves with row and column so that different slices of the bytes fall into
            // different cells, 1 to 30 bytes long. For row 40, column 9 it is (280 + 225) % 253 =
            // 252, the last byte, with length 1. substr shortens a slice that would run past the
            // end.
            const std::size_t from = static_cast<std::size_t>(r * 7 + c * 25) % all.size();
            row.set_cell(c, all.substr(from, static_cast<std::size_t>(1 + (r * c) % 30)));
        }
        // A CR before ";" or before text is part of the cell; only a CR directly before LF belongs
        // to a line end. The first of these cells stands right after the previous row's CR LF, the
        // last one just before a ";" and then CR LF.
        if (r == 3) {
            row.set_cell(0, "\rfront");
            row.set_cell(5, "mid\rdle");
            row.set_cell(9, "end\r");
        }
        goods.put_row(r - 1, row);
    }
    // Replaces row 11 with a row that has all 253 bytes in one cell, so each of them goes through
    // the file whichever slices the loop picked.
    goods.put_row(10, row_of(10, {all}));
    const fs::path path = save(goods, 2, 40, (dir.path() / "round.txt").string());

    t reopened = fresh(0);
    // Rows 2 ... 40 are 39 records, as many as the file has lines, so the limit ends the reading
    // and no empty record is added.
    EXPECT_EQ(open_into(reopened, 2, 40, path), 39);
    for (int r = 2; r <= 40; ++r) {
        EXPECT_EQ(cells_of(reopened, r - 1), cells_of(goods, r - 1)) << "row " << r;
    }
    EXPECT_TRUE(reopened.get_row(0).cells().empty()) << "row 1 lies outside the interval";
}

TEST(parse_table_file, reading_rules) {
    struct case_t {
        const char* what;
        std::string bytes;
        int max_records;
        std::vector<std::vector<std::string>> records; // 3 columns each
    };
    // An empty {} stands for a record with no cells; it closes the cases where the input ends
    // right after a complete record and the limit is not reached. An unfinished record is handed
    // out with what it has, as with "4" and "5". Strings with a NUL are given a length, since a
    // plain literal would stop there, and "\x1a" is kept apart from a following "a" because that
    // letter would be read as another hex digit.
    const std::vector<case_t> cases{
        {"last cell without ';'", "1;Bread;2.50", 5, {{"1", "Bread", "2.50"}}},
        {"last cell of a later record without ';'",
         "1;2;3;4;5",
         5,
         {{"1", "2", "3"}, {"4", "5", ""}}},
        {"LF-only line ends", "a;b;c;\nd;e;f;\n", 5, {{"a", "b", "c"}, {"d", "e", "f"}, {}}},
        {"CR LF line ends", "a;b;c;\r\nd;e;f;\r\n", 5, {{"a", "b", "c"}, {"d", "e", "f"}, {}}},
        {"CR-only line ends put a CR in front of the next record",
         "a;b;c;\rd;e;f;\r",
         5,
         {{"a", "b", "c"}, {"\rd", "e", "f"}, {"\r", "", ""}}},
        {"Ctrl-Z in the middle ends the input",
         "a;b;c;\r\nd;e\x1a;f;\r\ng;h;i;\r\n",
         5,
         {{"a", "b", "c"}, {"d", "e", ""}}},
        {"Ctrl-Z first", std::string("\x1a") + "a;b;c;", 5, {{}}},
        {"empty file stores one empty record", "", 5, {{}}},
        {"stops after max_records", "a;b;c;d;e;f;g;h;i;", 2, {{"a", "b", "c"}, {"d", "e", "f"}}},
        {"exactly max_records complete records",
         "a;b;c;d;e;f;",
         2,
         {{"a", "b", "c"}, {"d", "e", "f"}}},
        {"LF dropped inside a cell, blanks and tabs kept",
         "x\ny; \t ;\n\n;",
         1,
         {{"xy", " \t ", ""}}},
        {"CR before CR LF is kept", "a\r\r\n;b;c;", 1, {{"a\r", "b", "c"}}},
        {"NUL and cp1251 bytes are ordinary",
         std::string("\0\xC0\xFF;\x98;;", 7),
         1,
         {{std::string("\0\xC0\xFF", 3), "\x98", ""}}},
    };
    for (const auto& c : cases) {
        const parsed p = parse(c.bytes, 3, c.max_records);
        // Both sizes are asserted before the loop, which indexes rows and indexes by the expected
        // count and would run past the end if records were lacking.
        ASSERT_EQ(p.result, static_cast<int>(c.records.size())) << c.what;
        ASSERT_EQ(p.rows.size(), c.records.size()) << c.what;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(p.indexes[i], static_cast<int>(i)) << c.what;
            EXPECT_EQ(p.rows[i].get_column_count(), 3) << c.what;
            std::vector<std::string> expected = c.records[i];
            // Cases leave out trailing empty cells, so the expected record is filled up to the
            // three columns.
            expected.resize(3);
            EXPECT_EQ(cells_of(p.rows[i], 3), expected) << c.what << ", record " << i;
        }
    }
}

TEST(parse_table_file, nothing_without_columns_or_records) {
    // With no columns a record could never be complete, and with a limit of zero or less none is
    // wanted; in each case the parser must hand out nothing, not even the empty record.
    EXPECT_EQ(parse("a;b;c;", 0, 5).result, 0);
    EXPECT_EQ(parse("a;b;c;", 3, 0).result, 0);
    EXPECT_TRUE(parse("a;b;c;", 3, -1).rows.empty());
}

TEST(inspect_table_file, text_and_records_held) {
    struct case_t {
        const char* what;
        std::string bytes;
        bool text;
        std::int64_t records; // of 3 columns
    };
    std::string cp1251_high;
    for (int b = 0x80; b <= 0xFF; ++b) {
        cp1251_high.push_back(static_cast<char>(b));
    }
    // The count is the number of cells divided by three and rounded up: "a;b;c;d;" has four cells
    // and gives 2. Line ends add no cell, but a lone CR, a blank or a form feed after the last ";"
    // begins one. Ctrl-Z ends the count yet not the check for text: a NUL behind it still makes
    // text false.
    const std::vector<case_t> cases{
        {"empty", "", true, 0},
        {"line ends only", "\r\n\n\r\n", true, 0},
        {"Ctrl-Z only", "\x1a\x1a", true, 0},
        {"Ctrl-Z first hides the records after it",
         "\x1a"
         "a;b;c;",
         true, 0},
        {"complete records", "a;b;c;\r\nd;e;f;\r\n", true, 2},
        {"a last cell without its ';'", "a;b;c;\r\nd", true, 2},
        {"a last record of separators only", "a;b;c;\r\n;;;\r\n", true, 2},
        {"a short last record", "a;b;c;d;\r\n", true, 2},
        {"a lone CR at the end is a cell byte", "a;b;c;\r", true, 2},
        {"CR-only line ends", "a;b;c;\rd;e;f;\r", true, 3},
        {"a blank after the last record is a cell", "a;b;c;\r\n \r\n", true, 2},
        {"lines of one cell too few run on", "a;b;\r\nc;d;\r\ne;f;\r\n", true, 2},
        {"Ctrl-Z ends the records", "a;b;c;d;e;f;\x1ag;h;i;", true, 2},
        {"tab and code page 1251 bytes are text", "\t;" + cp1251_high + ";\xA0;", true, 1},
        {"a NUL in the middle", std::string("a;b;\0;c;", 8), false, 2},
        {"a NUL after Ctrl-Z", std::string("a;b;c;\x1a\0", 8), false, 1},
        {"a control character", "a;\x01;c;", false, 1},
        {"form feed", "a;b;c;\f", false, 2},
        {"DEL", "a;\x7f;c;", false, 1},
        {"escape", "\x1b[0m;b;c;", false, 1},
    };
    for (const case_t& c : cases) {
        // Both answers come from one call on the same bytes, so a case can be refused as text and
        // still have its records counted.
        const table_file_contents contents = inspect_table_file(c.bytes, 3);
        EXPECT_EQ(contents.text, c.text) << c.what;
        EXPECT_EQ(contents.records, c.records) << c.what;
        // The reader finds the same records, plus the empty one it stores when nothing of a
        // last record was read.
        int last_cells = -1;
        // The limit of 1000 is far above any case here, so it never cuts the reading. last_cells
        // keeps the size of the last record handed out; it starts at -1 so that no record at all
        // is not taken for an empty one.
        const int stored = parse_table_file(c.bytes, 3, 1000, [&last_cells](int, t_base&& row) {
            last_cells = static_cast<int>(row.cells().size());
        });
        // For "" the inspector counts 0 and the reader stores 1 empty record, which passes by the
        // second half. For "a;b;c;\r\nd" both give 2.
        EXPECT_TRUE(stored == c.records || (stored == c.records + 1 && last_cells == 0)) << c.what;
    }
    EXPECT_EQ(inspect_table_file("a;b;c;", 0).records, 0) << "no columns, no records";
    EXPECT_EQ(inspect_table_file("a;b;c;d;e;f;", 1).records, 6);
}

TEST_F(table_file_test, load_refuses_an_interval_that_addresses_no_rows) {
    // Rows count from 1, so a start of 0 addresses nothing, and neither does an end before the
    // start. The load must return before it stores a row or marks the table as having data.
    EXPECT_EQ(load_table_file(goods, 0, 5, "a;"), 0);
    EXPECT_EQ(load_table_file(goods, 5, 4, "a;"), 0);
    EXPECT_TRUE(goods.rows().empty());
    EXPECT_FALSE(goods.get_has_data());
}

TEST_F(table_file_test, write_file_replacing_replaces_a_longer_file_and_leaves_no_temporary) {
    const fs::path path = dir.path() / "goods.ART";
    // Much longer than the new content, so any old bytes left behind the new ones would show.
    write_plain(path, std::string(5000, 'x'));
    // Gives the old file a mode of its own, 0640, which the new content must carry on although the
    // file was replaced.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_file_replacing(path, "short;\r\n"));
    EXPECT_EQ(read_plain(path), "short;\r\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.ART"});

    ASSERT_TRUE(write_file_replacing(dir.path() / "empty", ""));
    EXPECT_EQ(fs::file_size(dir.path() / "empty"), 0u);
}

TEST_F(table_file_test, write_file_replacing_that_fails_keeps_the_old_file_byte_for_byte) {
    const fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    const fs::path path = folder / "goods.ART";
    const std::string old = "101;" + cp("Хлеб") + ";;;;;;;;;\r\n";
    write_plain(path, old);

    // Root writes into a 0555 folder anyway; the regular-file parent below fails for root too.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec); // 0555
        EXPECT_FALSE(write_file_replacing(path, "new;\r\n"));
        // Makes the folder writable again; the creation of a_folder further down depends on it.
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(read_plain(path), old);
        EXPECT_EQ(files_in(folder), std::vector<std::string>{"goods.ART"});
    }

    // A path whose parent is a regular file cannot be written by anyone, root included.
    const fs::path under_file = path / "inner.ART";
    EXPECT_FALSE(write_file_replacing(under_file, "new;\r\n"));
    EXPECT_EQ(read_plain(path), old);
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"goods.ART"});

    // Renaming over a folder fails after the temporary file was written: it must go again.
    fs::create_directory(folder / "a_folder");
    const file_status over_folder = write_file_replacing(folder / "a_folder", "new;\r\n");
    EXPECT_FALSE(over_folder.ok);
    // The reason has to be the system's text for the error that stopped the replacement, not one
    // from the clean-up after it.
    EXPECT_EQ(over_folder.reason, std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory(folder / "a_folder"));
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{"a_folder", "goods.ART"}));
}

// A write that stops half-way (here: the file size limit, which binds root too) must not be
// taken for success, and must not cost the old file.
TEST_F(table_file_test, write_file_replacing_that_cannot_write_everything_keeps_the_old_file) {
    const fs::path path = dir.path() / "goods.ART";
    const std::string old = "101;" + cp("Хлеб") + ";;;;;;;;;\r\n";
    write_plain(path, old);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The goods
    // table is empty here, so 1000 rows make 1000 lines of 12 bytes, 12000 in all, and the write
    // cannot finish within 4096.
    small.rlim_cur = 4096;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a dead process
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limit and signal handling belong to the whole process, so both are put back before anything
    // is checked; otherwise a failure message going to a file could be cut as well.
    const file_status written = write_file_replacing(path, format_table_file(goods, 1, 1000));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.reason, std::strerror(EFBIG));
    EXPECT_EQ(read_plain(path), old);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.ART"});
}

// A file replaced by pieces as a read brings them: nothing at the path changes before the
// commit, a replacement dropped uncommitted leaves no temporary file, and the commit is
// write_file_replacing's (links followed, permissions kept).
TEST_F(table_file_test, file_replacement_changes_the_file_only_at_commit) {
    const std::string old = "101;" + cp("Хлеб") + ";;;;;;;;;\r\n";
    std::string pieces;
    for (int k = 0; k < 3000; ++k) {
        pieces += std::to_string(k) + ";" + cp("Товар ") + std::to_string(k) + ";;;;;;;;;\r\n";
    }
    ASSERT_GT(pieces.size(), 64u * 1024) << "written to the temporary file before the commit";
    struct case_t {
        const char* name;
        bool old_file;
        bool through_link;
        bool commit;
    };
    const std::vector<case_t> cases{
        {"over an old file", true, false, true},   {"a new file", false, false, true},
        {"through a link", true, true, true},      {"dropped over an old file", true, false, false},
        {"dropped, no file", false, false, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the listings below never count files of the case before.
        const test::temp_dir here;
        const fs::path file = here.path() / "goods.ART";
        if (c.old_file) {
            write_plain(file, old);
            fs::permissions(file,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        fs::path path = file;
        if (c.through_link) {
            path = here.path() / "link.ART";
            // The link text is relative and is resolved from the link's own folder, so it names
            // file above.
            fs::create_symlink("goods.ART", path);
        }
        // Taken after the link was made, so a link counts as present from the start and the later
        // listings need no special case for it.
        const std::vector<std::string> before = files_in(here.path());
        {
            // The inner block ends the object's life before the final checks. For the cases that
            // never commit, it is the destructor that has to remove the temporary file.
            file_replacement replacement(path);
            ASSERT_TRUE(replacement.begin());
            // Slices of 1000 bytes cut through lines and cells, as a read would; the last slice is
            // simply shorter. The content must come out joined without a gap.
            for (std::size_t at = 0; at < pieces.size(); at += 1000) {
                replacement.append(std::string_view(pieces).substr(at, 1000));
            }
            EXPECT_EQ(files_in(here.path()).size(), before.size() + 1) << "its temporary file";
            if (c.old_file) {
                EXPECT_EQ(read_plain(file), old);
            } else {
                EXPECT_FALSE(fs::exists(file));
            }
            if (c.commit) {
                ASSERT_TRUE(replacement.commit());
            }
        }
        // Only a commit without an old file adds a name. Everywhere else the folder must look as
        // it did before, without the temporary file.
        EXPECT_EQ(files_in(here.path()),
                  c.commit && !c.old_file ? std::vector<std::string>{"goods.ART"} : before);
        if (c.commit) {
            EXPECT_EQ(read_plain(file), pieces);
        } else if (c.old_file) {
            EXPECT_EQ(read_plain(file), old);
        }
        if (c.commit && c.old_file) {
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        // Renaming onto the link itself would have put a plain file in its place; this shows the
        // commit went to the file behind it.
        EXPECT_EQ(fs::is_symlink(path), c.through_link);
    }
}

// What a replacement cannot do is told with the system's reason, and costs the old file
// nothing: a folder at the path, a folder that takes no new file, a write cut by the file
// size limit.
TEST_F(table_file_test, file_replacement_that_fails_keeps_the_old_file) {
    fs::create_directory(dir.path() / "a_folder");
    file_replacement over_folder(dir.path() / "a_folder");
    const file_status refused = over_folder.begin();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, std::strerror(EISDIR));
    // Appending after a refused begin must do no harm, and the commit must still report failure
    // rather than forget the earlier refusal.
    over_folder.append("new;\r\n");
    EXPECT_FALSE(over_folder.commit());

    const fs::path path = dir.path() / "goods.ART";
    const std::string old = "101;" + cp("Хлеб") + ";;;;;;;;;\r\n";
    write_plain(path, old);
    EXPECT_FALSE(file_replacement(path / "inner.ART").begin()) << "a parent that is a file";

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    file_replacement cut(path);
    ASSERT_TRUE(cut.begin());
    // Lowered only after begin has succeeded, so the failure can come from writing the content and
    // not from opening the temporary file.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result of the append is not looked at: whether the bytes were written at once or held
    // back, the error must reach the caller through commit.
    cut.append(format_table_file(goods, 1, 1000));
    const file_status written = cut.commit();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.reason, std::strerror(EFBIG));
    EXPECT_EQ(read_plain(path), old);
    // cut is still alive at this point, so the failed commit itself must have removed the
    // temporary file; its destructor has not run yet.
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a_folder", "goods.ART"}));
}

// The check before a read whose file is saved afterwards: it creates, changes and leaves
// nothing, whatever it answers.
TEST_F(table_file_test, file_replaceable_tells_without_touching_anything) {
    write_plain(dir.path() / "old.ART", "old;\r\n");
    fs::create_directory(dir.path() / "folder");
    struct case_t {
        fs::path path;
        bool replaceable;
    };
    // A path is refused when it is a folder, is empty, or has a parent that is missing or is a
    // plain file. A file that does not exist yet is accepted as long as its folder can take it.
    const std::vector<case_t> cases{
        {dir.path() / "old.ART", true},
        {dir.path() / "new.ART", true},
        {dir.path() / "folder", false},
        {dir.path() / "missing" / "new.ART", false},
        {dir.path() / "old.ART" / "new.ART", false},
        {fs::path(), false},
        {"/dev/null", true}, // written as it stands
    };
    for (const case_t& c : cases) {
        const file_status status = file_replaceable(c.path);
        EXPECT_EQ(status.ok, c.replaceable) << c.path;
        // The reason is filled exactly when the answer is no, so a caller can show it without a
        // further test.
        EXPECT_EQ(status.reason.empty(), c.replaceable) << c.path << ": " << status.reason;
        // Repeated after each path, so that a probe file left behind, or a new.ART created by
        // asking, is reported with the path that caused it.
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"folder", "old.ART"})) << c.path;
        EXPECT_EQ(read_plain(dir.path() / "old.ART"), "old;\r\n") << c.path;
        EXPECT_TRUE(files_in(dir.path() / "folder").empty()) << c.path;
    }
}

// Where a save lands: through links onto the file they name, the links kept; onto a device
// or a pipe as they stand; under a name as long as the folder allows.
TEST_F(table_file_test, write_file_replacing_follows_links_and_writes_devices_as_they_stand) {
    const fs::path target = dir.path() / "goods.ART";
    const fs::path sub = dir.path() / "sub";
    fs::create_directory(sub);
    const fs::path link = dir.path() / "link.ART";
    const fs::path relative_link = sub / "relative.ART";   // -> ../goods.ART
    const fs::path chain = dir.path() / "chain.ART";       // -> link.ART -> goods.ART
    const fs::path dangling = dir.path() / "dangling.ART"; // -> new.ART, not there yet
    fs::create_symlink(target, link);
    // Read from sub, where the link lies, and not from the working folder of the process;
    // following it wrongly would miss goods.ART.
    fs::create_symlink("../goods.ART", relative_link);
    fs::create_symlink("link.ART", chain);
    fs::create_symlink("new.ART", dangling);
    struct case_t {
        const char* what;
        fs::path written;
        fs::path lands;
    };
    const std::vector<case_t> cases{
        {"an absolute link", link, target},
        {"a relative link", relative_link, target},
        {"a chain of links", chain, target},
        {"a link to nothing yet", dangling, dir.path() / "new.ART"},
    };
    int n = 0;
    for (const case_t& c : cases) {
        // Puts the old text back before each case, so that content written by the previous case
        // cannot pass for this one's; the number in the new text serves the same end.
        write_plain(target, "old;\r\n");
        const std::string bytes = "new " + std::to_string(++n) + ";\r\n";
        const file_status status = write_file_replacing(c.written, bytes);
        ASSERT_TRUE(status.ok) << c.what << ": " << status.reason;
        EXPECT_EQ(read_plain(c.lands), bytes) << c.what;
        EXPECT_TRUE(fs::is_symlink(c.written)) << c.what << ": the link stays";
        // Asked after the write, so the link that led nowhere has a file behind it by now.
        EXPECT_TRUE(file_replaceable(c.written).ok) << c.what;
    }
    EXPECT_EQ(files_in(dir.path()),
              (std::vector<std::string>{"chain.ART", "dangling.ART", "goods.ART", "link.ART",
                                        "new.ART", "sub"}));

    EXPECT_TRUE(write_file_replacing("/dev/null", "anything;\r\n").ok);

    // A pipe: its reader gets the bytes, and the pipe stays a pipe.
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    // Opening a pipe normally waits for the other end, so reader and writer need separate threads;
    // in a single thread the first open would never return.
    std::thread reader([&] { piped = read_plain(fifo); });
    const file_status to_pipe = write_file_replacing(fifo, "through the pipe;\r\n");
    // piped is written by the other thread and may be looked at only after the join.
    reader.join();
    EXPECT_TRUE(to_pipe.ok) << to_pipe.reason;
    EXPECT_EQ(piped, "through the pipe;\r\n");
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A name of 250 bytes: the temporary name is cut to the folder's limit of 255.
    const fs::path long_name = dir.path() / (std::string(246, 'g') + ".ART");
    const file_status long_status = write_file_replacing(long_name, "long;\r\n");
    ASSERT_TRUE(long_status.ok) << long_status.reason;
    EXPECT_EQ(read_plain(long_name), "long;\r\n");
    EXPECT_TRUE(file_replaceable(long_name).ok);
}

TEST_F(table_file_test, read_file_bytes_gives_the_whole_file_or_nothing) {
    std::string big;
    for (int i = 0; i < 300000; ++i) {
        // 31 is odd, so every 256 steps run through all byte values, NUL, CR, LF and Ctrl-Z among
        // them; a read in text mode or one that stops at a special byte would differ. The product
        // stays below ten million and fits an int.
        big.push_back(static_cast<char>(i * 31 % 256));
    }
    write_plain(dir.path() / "big", big);
    EXPECT_EQ(read_file_bytes(dir.path() / "big"), big);
    write_plain(dir.path() / "empty", "");
    // An empty file gives an empty string, while a missing one gives no value. The two must stay
    // apart, since an empty optional never equals a string.
    EXPECT_EQ(read_file_bytes(dir.path() / "empty"), std::string());
    EXPECT_EQ(read_file_bytes(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(read_file_bytes(dir.path()), std::nullopt) << "a folder is not a file";
}

} // namespace
} // namespace kaltrix
