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

// Writes each record and parses it back alone, then parses all the lines joined into one file. The
// second pass shows that line breaks inside quoted fields do not shift the bounds between records.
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
        // An error_line of 0 means the text parsed. Both assertions have to hold before records[0]
        // is read.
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
    // Quotes go only around a field that needs them: one with the separator, a quote or a line
    // break in it, or a lone empty field. Quotes inside are doubled, so say "hi" gains four
    // characters. A semicolon stays bare here because the separator is the comma.
    const std::vector<case_t> cases{
        {{"a", "b"}, "a,b\r\n"},
        {{"a,b"}, "\"a,b\"\r\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {{"two\r\nlines", "x"}, "\"two\r\nlines\",x\r\n"},
        {{"a;b"}, "a;b\r\n"},
        {{"", ""}, ",\r\n"},
        // One empty field alone would be an empty line, which readers skip.
        {{""}, "\"\"\r\n"},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(format_csv_record(c.fields), c.line);
    }
    // The Russian-locale form: ";" between fields, a comma needs no quotes.
    EXPECT_EQ(format_csv_record({"2,5", "a;b", "x"}, ';'), "2,5;\"a;b\";x\r\n");
    // With a tab as separator a tab in the text forces quotes, while a comma-separated file leaves
    // it bare.
    EXPECT_EQ(format_csv_record({"a\tb", "c"}, '\t'), "\"a\tb\"\tc\r\n");
}

// The tab has two spellings, the word and the character itself. Anything else tried here, the
// empty text included, gives nullopt and not a default.
TEST(csv_records, separators_as_settings_and_options_name_them) {
    EXPECT_EQ(csv_separator_of(","), ',');
    EXPECT_EQ(csv_separator_of(";"), ';');
    EXPECT_EQ(csv_separator_of("tab"), '\t');
    EXPECT_EQ(csv_separator_of("\t"), '\t');
    EXPECT_EQ(csv_separator_of("|"), std::nullopt);
    EXPECT_EQ(csv_separator_of(""), std::nullopt);
}

TEST(csv_records, parsing_takes_what_spreadsheets_write) {
    struct case_t {
        const char* what;
        std::string text;
        std::vector<csv_record> records;
        std::vector<std::size_t> lines;
        // 0 when the text parses. For a quote that is never closed it is the line where the quote
        // opens, 2 in the case below, not the end of the text where the parser runs out.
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
        // After an error only the line number is checked; the cases leave records and lines empty
        // because nothing is expected of them then.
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
    // The point belongs to the extension, so "csv" alone does not count while ".csv" does. Only
    // the end of the name matters: "goods.csv.ART" is no CSV file.
    const std::vector<case_t> cases{{"goods.csv", true},     {"GOODS.CSV", true}, {"a.Csv", true},
                                    {"goods.ART", false},    {"csv", false},      {".csv", true},
                                    {"goods.csv.ART", false}};
    for (const case_t& c : cases) {
        EXPECT_EQ(has_csv_extension(c.name), c.csv) << c.name;
    }
}

// Gives each test its own catalogue and works on its table 3. put() fills that table,
// format_table_csv turns it into CSV, and convert() takes CSV bytes back to the text of a table
// file, going through the same two steps for whatever table it is given.
class table_csv_test : public ::testing::Test {
protected:
    catalogue tables;
    // Refers into tables, which has to be declared first: members are initialised in the order of
    // their declaration.
    t& operators = *tables.find_number(3); // Пароль, Имя, Разрешение
    const std::string header = "Пароль,Имя,Разрешение\r\n";

    // Takes a model row, counted from 0, whereas format_table_csv and load_table_file take grid
    // rows, counted from 1.
    void put(std::int32_t row, const std::vector<std::string>& cells) {
        t_base stored(operators.get_column_count());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            stored.set_cell(static_cast<std::int32_t>(c), cells[c]);
        }
        operators.put_row(row, std::move(stored));
    }

    // A file's bytes as the readers take them: decoded, then converted.
    static csv_conversion convert(std::string bytes, const t& table, char preferred = ',') {
        // Decoding rewrites the bytes in place as code page 1251, hence the parameter taken by
        // value. It has to come before the conversion, which expects decoded text; the encoding
        // found is passed on, and refusal messages name it.
        const file_text_decoding decoding = decode_file_text(bytes);
        EXPECT_TRUE(decoding.ok());
        return table_file_from_csv(
            bytes, table, {.encoding = decoding.encoding, .preferred_separator = preferred});
    }
};

TEST_F(table_csv_test, a_table_goes_to_csv_with_its_titles_and_comes_back_cell_for_cell) {
    // Row 2 is skipped on purpose: a row that was not stored must still take its place in the
    // file, as ",,".
    put(0, {"1111", cp("Адміністратор, старший"), "1"});
    put(1, {"2222", cp("Іваненко \"Олег\""), "0"});
    put(3, {"4444", cp("\tз табуляцією "), ""});
    // Grid rows 1 to 4 are model rows 0 to 3. No format is given, so the separator is a comma and
    // the text UTF-8, although the cells hold code page 1251.
    const std::string csv = format_table_csv(operators, 1, 4);
    EXPECT_EQ(csv, header + "1111,\"Адміністратор, старший\",1\r\n" +
                       "2222,\"Іваненко \"\"Олег\"\"\",0\r\n" + ",,\r\n" +
                       "4444,\tз табуляцією ,\r\n");

    const csv_conversion back = convert(csv, operators);
    ASSERT_TRUE(back.table_file.has_value()) << cp1251_to_utf8(back.message);
    EXPECT_EQ(back.records, 4);
    // A second catalogue, so the cells compared below can only have come from the file.
    catalogue other;
    t& reopened = *other.find_number(3);
    EXPECT_EQ(load_table_file(reopened, 1, 4, *back.table_file), 4);
    // Row 2 takes part too: loaded from an empty record, it must read the same as the row that was
    // not stored in the first table.
    for (std::int32_t row = 0; row < 4; ++row) {
        for (std::int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(reopened.get_row(row).get_cell(c), operators.get_row(row).get_cell(c))
                << "row " << row << ", column " << c;
        }
    }
}

// Every form a spreadsheet saves the same table in gives the same table file: the separator
// told from the header line, UTF-8 with or without a mark or code page 1251, CR LF or LF.
TEST_F(table_csv_test, spreadsheets_forms_all_read_as_the_same_table_file) {
    put(0, {"1111", cp("Адміністратор, старший"), "1"});
    put(1, {"2222", cp("Іваненко \"Олег\""), "0"});
    // The table file is in code page 1251 whatever the CSV was in, and each field ends with a
    // semicolon. The comma and the quotes inside the names need no quoting there, so the CSV
    // quotes are gone.
    const std::string expected = "1111;" + cp("Адміністратор, старший") + ";1;\r\n2222;" +
                                 cp("Іваненко \"Олег\"") + ";0;\r\n";
    struct case_t {
        const char* what;
        char separator;
        text_encoding encoding;
        bool mark;
        bool lf_only;
    };
    const std::vector<case_t> cases{
        {"comma, UTF-8", ',', text_encoding::utf8, false, false},
        {"comma, UTF-8 with a mark, LF", ',', text_encoding::utf8, true, true},
        {"semicolon, code page 1251 (a Russian spreadsheet)", ';', text_encoding::cp1251, false,
         false},
        {"semicolon, UTF-8 with a mark", ';', text_encoding::utf8, true, false},
        {"semicolon, 1251, LF", ';', text_encoding::cp1251, false, true},
        {"tab, UTF-8", '\t', text_encoding::utf8, false, true},
        {"tab, 1251 with CR LF", '\t', text_encoding::cp1251, false, false},
    };
    for (const case_t& c : cases) {
        std::string csv = format_table_csv(operators, 1, 2, {c.separator, c.encoding});
        // The mark is put on by hand, since format_table_csv is asked only for a separator and an
        // encoding.
        if (c.mark) {
            csv = "\xEF\xBB\xBF" + csv;
        }
        // Dropping each CR changes the line ends alone, because neither the titles nor the cells
        // of this table hold one.
        if (c.lf_only) {
            std::string lf;
            for (const char ch : csv) {
                if (ch != '\r') {
                    lf += ch;
                }
            }
            csv = lf;
        }
        const csv_conversion r = convert(csv, operators);
        ASSERT_TRUE(r.table_file.has_value()) << c.what << ": " << cp1251_to_utf8(r.message);
        EXPECT_EQ(*r.table_file, expected) << c.what;
        // convert() prefers a comma in all these cases, so a semicolon or a tab found here was
        // told from the header line.
        EXPECT_EQ(r.separator, c.separator) << c.what;
    }
}

// A title holding a comma is quoted with "," and bare with ";": both are the table's titles.
TEST_F(table_csv_test, a_title_with_a_comma_reads_with_either_separator) {
    t& cash_desk = *tables.find_number(2);
    // The preferred separator stays the comma in both rounds, so the second shows that the title's
    // own comma is not mistaken for one between fields.
    for (const char separator : {',', ';'}) {
        const csv_conversion r =
            convert(format_table_csv(cash_desk, 1, 1, {separator, text_encoding::utf8}), cash_desk);
        ASSERT_TRUE(r.table_file.has_value()) << separator << cp1251_to_utf8(r.message);
        EXPECT_EQ(r.separator, separator);
        EXPECT_EQ(r.records, 1);
    }
}

// One column: every separator reads the header line, so the one preferred is taken; an
// empty record written "" survives, where an empty line would be skipped by other readers.
TEST_F(table_csv_test, a_one_column_table_keeps_its_empty_records) {
    t* one_column = tables.find_number(10); // Таблица отделов
    // The expected texts below are written for a single column, so a catalogue with another layout
    // stops the test here.
    ASSERT_EQ(one_column->get_column_count(), 1);
    t_base filled(1);
    filled.set_cell(0, "x");
    one_column->put_row(0, std::move(filled));
    // Row 2 is stored but empty, while row 1 is not stored at all; both must be written as "".
    one_column->put_row(2, t_base(1));
    const std::string csv = format_table_csv(*one_column, 1, 3);
    EXPECT_TRUE(csv.ends_with("\r\nx\r\n\"\"\r\n\"\"\r\n")) << csv;
    for (const char preferred : {',', ';', '\t'}) {
        const csv_conversion r = convert(csv, *one_column, preferred);
        ASSERT_TRUE(r.table_file.has_value());
        EXPECT_EQ(r.separator, preferred);
        // All three records keep their places. If the empty ones were dropped, later records would
        // move up to the wrong rows.
        EXPECT_EQ(*r.table_file, "x;\r\n;\r\n;\r\n");
    }
}

TEST_F(table_csv_test, what_no_register_record_carries_is_refused_with_its_place) {
    struct case_t {
        const char* what;
        std::string csv;
        // Starts right after the file's name, so it opens with ":" or with ", строка" and the
        // caller can put the name in front.
        std::string message; // UTF-8, after the file's name
    };
    const std::string refused = ": ячейка содержит \";\", перевод строки или управляющий символ, "
                                "которые в ЭККА не передаются";
    const std::vector<case_t> cases{
        {"another table's titles", "Код,Название\r\n1,2\r\n",
         ": первая строка файла CSV не совпадает с названиями колонок таблицы (разделитель «,», "
         "кодировка UTF-8); первое несовпадающее название: колонка 1 «Пароль», в файле «Код»"},
        {"a title missing, semicolons, 1251", cp("Пароль;Имя\r\n1;2\r\n"),
         ": первая строка файла CSV не совпадает с названиями колонок таблицы (разделитель «;», "
         "кодировка Windows-1251); первое несовпадающее название: колонка 3 «Разрешение», в "
         "файле его нет"},
        {"a title too many, tabs", "Пароль\tИмя\tРазрешение\tЕщё\r\n",
         ": первая строка файла CSV не совпадает с названиями колонок таблицы (разделитель "
         "табуляция, кодировка UTF-8); полей в первой строке 4"},
        {"no titles at all", "",
         ": первая строка файла CSV не совпадает с названиями колонок таблицы (разделитель «,», "
         "кодировка Windows-1251); первое несовпадающее название: колонка 1 «Пароль», в файле "
         "его нет"},
        {"a field too few", header + "1,2,3\r\n4,5\r\n",
         ", строка 3: полей 2, а колонок в таблице 3"},
        {"a field too many", header + "1,2,3,4\r\n", ", строка 2: полей 4, а колонок в таблице 3"},
        {"a semicolon", header + "1,\"a;b\",0\r\n", ", строка 2, колонка Имя" + refused},
        {"a line break", header + "1,2,3\r\n1,\"two\r\nlines\",0\r\n",
         ", строка 3, колонка Имя" + refused},
        {"a control byte", header + "1\x01,2,3\r\n", ", строка 2, колонка Пароль" + refused},
        {"broken quotes", header + "1,\"2,3\r\n",
         ": не файл CSV (кавычка не закрыта или текст после закрывающей кавычки), строка 2"},
    };
    for (const case_t& c : cases) {
        const csv_conversion r = convert(c.csv, operators);
        EXPECT_FALSE(r.table_file.has_value()) << c.what;
        // Messages come in code page 1251 and are turned into UTF-8 to compare. The whole text has
        // to match, so a wrong line, column or separator fails the case.
        EXPECT_EQ(cp1251_to_utf8(r.message), c.message) << c.what;
    }
}

// Titles without records are a valid file: the result is an empty table file and not a missing
// one, unlike the file without titles, which is refused.
TEST_F(table_csv_test, header_only_holds_no_record) {
    const csv_conversion r = convert(header, operators);
    ASSERT_TRUE(r.table_file.has_value());
    EXPECT_EQ(r.records, 0);
    EXPECT_EQ(*r.table_file, "");
}

// Records past max_records are checked and counted but not kept.
TEST_F(table_csv_test, records_past_the_limit_are_counted_only) {
    // The conversion is called directly here to set max_records, so the titles must already be in
    // code page 1251. The records added below are plain ASCII, the same bytes in both encodings.
    std::string csv = cp(header); // as decode_file_text leaves it
    for (int i = 0; i < 10; ++i) {
        csv += std::to_string(i) + ",a,b\r\n";
    }
    const csv_conversion r =
        table_file_from_csv(csv, operators, {.encoding = text_encoding::utf8, .max_records = 3});
    ASSERT_TRUE(r.table_file.has_value());
    // records tells how many the file holds, 10, and not how many were kept, 3, so a caller can
    // see that the file is longer than its limit.
    EXPECT_EQ(r.records, 10);
    EXPECT_EQ(*r.table_file, "0;a;b;\r\n1;a;b;\r\n2;a;b;\r\n");
    // The eleventh record has two fields where the table has three. It lies far past the limit of
    // 3 and still refuses the whole file.
    const csv_conversion refused = table_file_from_csv(
        csv + "x,y\r\n", operators, {.encoding = text_encoding::utf8, .max_records = 3});
    EXPECT_FALSE(refused.table_file.has_value());
}

} // namespace
} // namespace kaltrix
