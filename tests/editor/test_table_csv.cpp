// CSV files of tables: the RFC 4180 codec, and the way from a table to CSV and back through
// the table text file a CSV file stands for.
#include "editor/table_csv.h"
#include "editor/table_file.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaltrix {
namespace {

TEST(csv_records, round_trip_keeps_every_field) {
    const std::vector<csv_record> cases{
        {"plain", "two words", ""},
        {"a,b", "comma, then space"},
        {"\"quoted\"", "say \"\"twice\"\"", "\""},
        {"a;b;c", ";", "Хліб; 12,50"},
        {"line\r\nbreak", "lf\nonly", "cr\ronly", "\r\n"},
        {" leading and trailing blanks ", "\ttab"},
        {""},
        {"", ""},
    };
    std::string file;
    for (const csv_record& record : cases) {
        const std::string line = format_csv_record(record);
        EXPECT_TRUE(line.ends_with("\r\n")) << line;
        const csv_parse_result one = parse_csv(line);
        ASSERT_EQ(one.error_line, 0u) << line;
        ASSERT_EQ(one.records.size(), 1u) << line;
        EXPECT_EQ(one.records[0], record) << line;
        file += line;
    }
    const csv_parse_result all = parse_csv(file);
    EXPECT_EQ(all.error_line, 0u);
    EXPECT_EQ(all.records, cases);
}

TEST(csv_records, quoting_as_rfc_4180_writes_it) {
    struct case_t {
        csv_record fields;
        std::string line;
    };
    const std::vector<case_t> cases{
        {{"a", "b"}, "a,b\r\n"},
        {{"a,b"}, "\"a,b\"\r\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {{"two\r\nlines", "x"}, "\"two\r\nlines\",x\r\n"},
        {{"a;b"}, "a;b\r\n"},
        {{"", ""}, ",\r\n"},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(format_csv_record(c.fields), c.line);
    }
}

TEST(csv_records, parsing_takes_what_spreadsheets_write) {
    struct case_t {
        const char* what;
        std::string text;
        std::vector<csv_record> records;
        std::vector<std::size_t> lines;
        std::size_t error_line;
    };
    const std::vector<case_t> cases{
        {"LF line ends", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}, 0},
        {"no line end at the end", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}, 0},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a\r\n",
         {{"a"}},
         {1},
         0},
        {"empty line is an empty record", "a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}, 0},
        {"lines counted inside quotes",
         "\"x\r\ny\",1\r\nz,2\r\n",
         {{"x\r\ny", "1"}, {"z", "2"}},
         {1, 3},
         0},
        {"lone CR inside a field", "a\rb,c\r\n", {{"a\rb", "c"}}, {1}, 0},
        {"empty file", "", {}, {}, 0},
        {"quote never closed", "a\r\n\"b,c\r\n", {}, {}, 2},
        {"text after a closing quote", "a\r\n\"b\"c\r\n", {}, {}, 2},
    };
    for (const case_t& c : cases) {
        const csv_parse_result r = parse_csv(c.text);
        EXPECT_EQ(r.error_line, c.error_line) << c.what;
        if (c.error_line == 0) {
            EXPECT_EQ(r.records, c.records) << c.what;
            EXPECT_EQ(r.lines, c.lines) << c.what;
        }
    }
}

TEST(csv_extension, by_the_end_of_the_name_in_any_case) {
    struct case_t {
        const char* name;
        bool csv;
    };
    const std::vector<case_t> cases{{"goods.csv", true},     {"GOODS.CSV", true}, {"a.Csv", true},
                                    {"goods.ART", false},    {"csv", false},      {".csv", true},
                                    {"goods.csv.ART", false}};
    for (const case_t& c : cases) {
        EXPECT_EQ(has_csv_extension(c.name), c.csv) << c.name;
    }
}

class table_csv_test : public ::testing::Test {
protected:
    catalogue tables;
    t& operators = *tables.find_number(3); // Пароль, Имя, Разрешение
    const std::string header = "Пароль,Имя,Разрешение\r\n";

    void put(std::int32_t row, const std::vector<std::string>& cells) {
        t_base stored(operators.get_column_count());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            stored.set_cell(static_cast<std::int32_t>(c), cells[c]);
        }
        operators.put_row(row, std::move(stored));
    }
};

TEST_F(table_csv_test, a_table_goes_to_csv_with_its_titles_and_comes_back_cell_for_cell) {
    put(0, {"1111", cp("Адміністратор, старший"), "1"});
    put(1, {"2222", cp("Іваненко \"Олег\""), "0"});
    put(3, {"4444", cp("\tз табуляцією "), ""});
    const std::string csv = format_table_csv(operators, 1, 4);
    EXPECT_EQ(csv, header + "1111,\"Адміністратор, старший\",1\r\n" +
                       "2222,\"Іваненко \"\"Олег\"\"\",0\r\n" + ",,\r\n" +
                       "4444,\tз табуляцією ,\r\n");

    const csv_conversion back = table_file_from_csv(csv, operators);
    ASSERT_TRUE(back.table_file.has_value()) << cp1251_to_utf8(back.message);
    EXPECT_EQ(back.records, 4);
    catalogue other;
    t& reopened = *other.find_number(3);
    EXPECT_EQ(load_table_file(reopened, 1, 4, *back.table_file), 4);
    for (std::int32_t row = 0; row < 4; ++row) {
        for (std::int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(reopened.get_row(row).get_cell(c), operators.get_row(row).get_cell(c))
                << "row " << row << ", column " << c;
        }
    }
}

TEST_F(table_csv_test, what_no_register_record_carries_is_refused_with_its_place) {
    struct case_t {
        const char* what;
        std::string csv;
        std::string message; // UTF-8, after the file's name
    };
    const std::vector<case_t> cases{
        {"another table's titles", "Код,Название\r\n1,2\r\n",
         ": первая строка файла CSV не совпадает с названиями колонок таблицы"},
        {"no titles at all", "",
         ": первая строка файла CSV не совпадает с названиями колонок таблицы"},
        {"a field too few", header + "1,2,3\r\n4,5\r\n",
         ", строка 3: полей 2, а колонок в таблице 3"},
        {"a field too many", header + "1,2,3,4\r\n", ", строка 2: полей 4, а колонок в таблице 3"},
        {"a semicolon", header + "1,\"a;b\",0\r\n",
         ", строка 2, колонка Имя: ячейка содержит \";\", перевод строки, управляющий символ или "
         "символ вне кодовой страницы 1251, которые в ЭККА не передаются"},
        {"a line break", header + "1,2,3\r\n1,\"two\r\nlines\",0\r\n",
         ", строка 3, колонка Имя: ячейка содержит \";\", перевод строки, управляющий символ или "
         "символ вне кодовой страницы 1251, которые в ЭККА не передаются"},
        {"a control byte", header + "1\x01,2,3\r\n",
         ", строка 2, колонка Пароль: ячейка содержит \";\", перевод строки, управляющий символ "
         "или символ вне кодовой страницы 1251, которые в ЭККА не передаются"},
        {"outside code page 1251", header + "1,2,日本\r\n",
         ", строка 2, колонка Разрешение: ячейка содержит \";\", перевод строки, управляющий "
         "символ или символ вне кодовой страницы 1251, которые в ЭККА не передаются"},
        {"not UTF-8", header + "1,\xC0\xE1,3\r\n",
         ", строка 2, колонка Имя: ячейка содержит \";\", перевод строки, управляющий символ или "
         "символ вне кодовой страницы 1251, которые в ЭККА не передаются"},
        {"broken quotes", header + "1,\"2,3\r\n",
         ": не файл CSV (кавычка не закрыта или текст после закрывающей кавычки), строка 2"},
    };
    for (const case_t& c : cases) {
        const csv_conversion r = table_file_from_csv(c.csv, operators);
        EXPECT_FALSE(r.table_file.has_value()) << c.what;
        EXPECT_EQ(cp1251_to_utf8(r.message), c.message) << c.what;
    }
}

TEST_F(table_csv_test, header_only_holds_no_record) {
    const csv_conversion r = table_file_from_csv(header, operators);
    ASSERT_TRUE(r.table_file.has_value());
    EXPECT_EQ(r.records, 0);
    EXPECT_EQ(*r.table_file, "");
}

} // namespace
} // namespace kaltrix
