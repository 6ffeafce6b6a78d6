// What a cell may hold on its way to a register, and where the grid's rows came from.
#include "editor/cell_guard.h"
#include "editor/row_marks.h"
#include "editor/table_file.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

// Runs cell_from_utf8 over accepted and refused text. Accepted text comes back as code page 1251
// bytes and refused text as nullopt, so an empty cell, which is an empty string, stays distinct
// from a refusal. A tab passes, although the other control characters tried here do not.
TEST(cell_guard, typed_text_becomes_a_cell_only_when_every_character_reaches_the_register) {
    struct case_t {
        const char* what;
        std::string utf8;
        std::optional<std::string> cell;
    };
    const std::vector<case_t> cases{
        {"Cyrillic and Latin", "Хліб white 1.5", cp("Хліб white 1.5")},
        {"a tab", "a\tb", std::string("a\tb")},
        {"empty", "", std::string()},
        {"a semicolon", "Тест два; с точкой", std::nullopt},
        {"LF", "a\nb", std::nullopt},
        {"CR", "a\rb", std::nullopt},
        {"Ђ, byte 0x80, the record joiner", "\xD0\x82", std::nullopt},
        {"outside the code page", "日本", std::nullopt},
        {"a control character", "a\x01", std::nullopt},
        {"DEL", "a\x7F", std::nullopt},
        {"not UTF-8", "\xC0\xE1", std::nullopt},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(cell_from_utf8(c.utf8), c.cell) << c.what;
    }
    // The position counts from 0: in "ab;c" two good bytes come before the semicolon, so the
    // answer is 2.
    EXPECT_EQ(refused_byte("ab;c"), 2u);
    EXPECT_EQ(refused_byte(std::string("ab\x98")), 2u) << "0x98 is no character of the code page";
    EXPECT_TRUE(cell_carried(cp("Ґанок «Є»")));
}

TEST(cell_guard, numbers_as_the_register_reads_them) {
    struct case_t {
        const char* text;
        bool number;
    };
    // Empty text counts as a number. A point needs a digit after it but none before it, so ".5"
    // passes and "1." does not; a decimal comma, blanks and an exponent are refused.
    const std::vector<case_t> cases{
        {"", true},       {"0", true},    {"120", true},     {"-5", true},  {"+5", true},
        {"2.22", true},   {".5", true},   {"4820001", true}, {"Ж", false},  {"1.", false},
        {"1.2.3", false}, {"1,5", false}, {" 1", false},     {"1 ", false}, {"-", false},
        {".", false},     {"1e3", false},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(register_number_text(cp(c.text)), c.number) << c.text;
    }
    const catalogue tables;
    const t& goods = *tables.find_number(0);
    EXPECT_FALSE(number_column(goods, 1)) << "Название is text";
    EXPECT_TRUE(number_column(goods, 3)) << "Наличное количество";
    // A misfit takes both a number column and text that is no number: the same "Ж" is accepted in
    // column 1, which holds text.
    EXPECT_TRUE(number_misfit(goods, 3, cp("Ж")));
    EXPECT_FALSE(number_misfit(goods, 1, cp("Ж")));
}

TEST(cell_guard, a_table_file_is_refused_at_the_first_record_a_register_would_not_carry) {
    struct case_t {
        const char* what;
        std::string bytes;
        std::optional<std::int64_t> refused;
    };
    // The result counts records from 0 while the labels count from 1, so the lone CR in record 2
    // gives 1. nullopt means that no record among those read was refused.
    const std::vector<case_t> cases{
        {"plain", "1;a;\r\n2;b;\r\n", std::nullopt},
        {"a lone CR in record 2", "1;a;\r\n2;b\rc;\r\n", 1},
        {"0x80 in record 1", "1;a\x80;\r\n", 0},
        {"0x98 in record 3", "1;a;\r\n2;b;\r\n3;\x98;\r\n", 2},
        {"past the records read", "1;a;\r\n2;b\x80;\r\n", std::nullopt},
    };
    for (const case_t& c : cases) {
        // A limit of one record stops the reading before the 0x80 in the second, so that file
        // passes; 10 is more than the other files hold.
        const int max = std::string(c.what) == "past the records read" ? 1 : 10;
        EXPECT_EQ(refused_record(c.bytes, 2, max), c.refused) << c.what;
    }
}

TEST(row_marks, a_new_layout_forgets_what_the_grid_no_longer_shows) {
    // Ten records of two columns. Only rows 1 and 2 are stored below, which leaves the layout
    // nothing to show for the others.
    t table(1, 1, 1, 1, 10, 2, 0, 1);
    t_base row(2);
    row.set_cell(0, "x");
    table.put_row(1, row);
    table.put_row(2, row);
    row_marks marks;
    marks.set(0, {true});                        // known, but the table holds no row 0
    marks.set(1, {true, row_tint::edited});      // typed: the layout shows the stored text
    marks.set(2, {true, row_tint::unconfirmed}); // stays for the user to see
    marks.set(3, {false});
    marks.laid_out(table);
    EXPECT_EQ(marks.at(0), row_mark{});
    EXPECT_EQ(marks.at(1), (row_mark{true, row_tint::none}));
    EXPECT_EQ(marks.at(2), (row_mark{true, row_tint::unconfirmed}));
    // Both ends count: of the ten rows 0 to 9 only 1 and 2 are still known, which leaves 8.
    EXPECT_EQ(marks.count_unknown(0, 9), 8);
    // Without has_data rows 1 and 2 become unknown as well, so the count goes from 8 to 10.
    table.set_has_data(false);
    marks.laid_out(table);
    EXPECT_EQ(marks.count_unknown(0, 9), 10) << "a table without data shows a blank grid";
    EXPECT_FALSE(marks.any_edited());
}

} // namespace
} // namespace kaltrix
