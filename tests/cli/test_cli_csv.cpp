// kaltrix-cli read --format csv and write --in FILE.csv as child processes against the
// simulator in this process: register -> CSV -> register for every table of the sample data.
#include "child_process.h"
#include "plain_files.h"
#include "sim_fixture.h"
#include "temp_dir.h"

#include "editor/table_csv.h"
#include "editor/table_file.h"
#include "relay-sim/register_store.h"
#include "relay-sim/sample_data.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::process_result;

// Every test gets a new simulator with two registers, FULL and EMPTY, and a scratch folder. The
// usual path of the data is a read from FULL into a file and a write of that file into EMPTY; the
// tests then compare the records of both registers in the simulator itself, past the program. For
// refused files they look at the simulator's count of connections, which shows that the check came
// before any traffic. The catalogue supplies the column and record counts that bound what is read.
class cli_csv_test : public ::testing::Test {
protected:
    // Static because it is called while the members are still being initialised, before there is a
    // complete fixture object to call it on.
    static test::sim_fixture::options registers() {
        test::sim_fixture::options options;
        options.devices = {"FULL", "EMPTY"};
        options.sample = true;
        return options;
    }
    test::sim_fixture sim{registers()};
    test::temp_dir dir;
    catalogue tables;

    // The options ask for the sample for the fixture as a whole. EMPTY is therefore added to the
    // store once more, with its own setting of false, before each test body runs.
    void SetUp() override { sim.server().store().add_device("EMPTY", false); }

    // The child has ended when this returns with its status, so the files it wrote and the
    // simulator's records can be compared straight away.
    process_result cli(const std::string& device, std::vector<std::string> args) {
        std::vector<std::string> all{"--server", "127.0.0.1", "--dev",
                                     device,     "--port",    std::to_string(sim.port())};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_process(KALTRIX_CLI_PATH, all);
    }
};

TEST_F(cli_csv_test, register_to_csv_to_register_is_exact_for_every_table_of_the_sample) {
    // The records the sample fills, by table, and one after them that it never wrote.
    std::map<int, int> last_record;
    for (const sim::record_write& r : sim::sample_records()) {
        // A table not seen before starts at 0, so the map ends up with each table's highest sample
        // record, whatever order the records come in.
        last_record[r.table] = std::max(last_record[r.table], r.record);
    }
    int tables_tried = 0;
    for (const auto& [number, last] : last_record) {
        // The pointer is used without a check, so the catalogue must know every table that the
        // sample writes.
        const t& table = *tables.find_number(number);
        // The logo table keeps 24 values a record where the catalogue shows one column:
        // logo-read and logo-write carry it, not the table commands.
        if (sim::register_columns(number) != table.get_column_count()) {
            continue;
        }
        ++tables_tried;
        // The cap matters for a table that the sample fills to its end: last + 1 would then lie
        // outside it and the read would be asked for a record that does not exist.
        const int to = std::min(last + 1, table.get_record_count());
        const std::string what = "table " + std::to_string(number);
        const fs::path csv = dir.path() / ("table" + std::to_string(number) + ".csv");
        // No --format is given, so the .csv ending of the name alone has to select CSV here.
        const process_result read = cli("FULL", {"read", std::to_string(number), "--to",
                                                 std::to_string(to), "--out", csv.string()});
        ASSERT_EQ(read.status, 0) << what << ": " << read.err;
        const std::string bytes = test::read_plain(csv);
        const csv_parse_result parsed = parse_csv(bytes);
        // An error_line of 0 means that the whole file was parsed; lines are counted from 1.
        ASSERT_EQ(parsed.error_line, 0u) << what;
        // The title line is parsed as a record too, hence one more than the records read. It is
        // records[0], and record k of the table is records[k].
        ASSERT_EQ(parsed.records.size(), static_cast<std::size_t>(to) + 1) << what;
        EXPECT_EQ(parsed.records[0][0], cp1251_to_utf8(table.get_title(0))) << what;

        // Without --first the file's first record goes into record 1, which the comparison by the
        // same k below depends on.
        const process_result write =
            cli("EMPTY", {"write", std::to_string(number), "--in", csv.string()});
        ASSERT_EQ(write.status, 0) << what << ": " << write.err;
        EXPECT_EQ(write.err, "") << what;
        for (int k = 1; k <= to; ++k) {
            // Both sides come from the simulator. If reading and writing shared a mistake that
            // cancelled out, a comparison of files alone would not notice it.
            EXPECT_EQ(sim.read_record("EMPTY", number, k), sim.read_record("FULL", number, k))
                << what << ", record " << k;
        }
        // Read back, the second register gives the same file.
        const process_result again = cli("EMPTY", {"read", std::to_string(number), "--to",
                                                   std::to_string(to), "--format", "csv"});
        ASSERT_EQ(again.status, 0) << what << ": " << again.err;
        // This read went to stdout with --format csv and the first one into a file chosen by name,
        // so equal bytes also show that both ways out produce the same CSV.
        EXPECT_EQ(again.out, bytes) << what;
    }
    // Keeps the test from passing on nothing: the continue above could otherwise skip every table
    // unnoticed.
    EXPECT_GE(tables_tried, 6);

    // Commas and quotes of the sample's goods went out quoted, as RFC 4180 has them.
    const std::string goods = test::read_plain(dir.path() / "table0.csv");
    // The line end in front pins the match to the start of a record. The comma in "2,5%" puts the
    // name in quotes while the price stays bare; in the next check each quote inside the name is
    // doubled.
    EXPECT_NE(goods.find("\r\n201,\"Молоко 2,5% 0,9 л\",27.90,"), std::string::npos) << goods;
    EXPECT_NE(goods.find("\r\n501,\"Цукерки \"\"Ромашка\"\" 100 г\",23.50,"), std::string::npos);
    EXPECT_TRUE(goods.starts_with("Код,Название,Цена,Наличное количество,"));
}

TEST_F(cli_csv_test, format_by_option_or_name_and_the_text_file_stays_the_default) {
    struct case_t {
        const char* what;
        std::vector<std::string> args;
        bool csv;
    };
    const std::string out = (dir.path() / "out").string();
    // The output path must be the second argument of every case, because the loop reads the file
    // back from args[1]. The four names differ, so a file left by one case cannot pass for the
    // next one's.
    const std::vector<case_t> cases{
        {"default", {"--out", out + ".ART"}, false},
        {"by name", {"--out", out + ".CSV"}, true},
        {"option over name", {"--out", out + ".csv", "--format", "text"}, false},
        {"option", {"--out", out + ".txt", "--format", "csv"}, true},
    };
    for (const case_t& c : cases) {
        std::vector<std::string> args{"read", "3", "--to", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const process_result r = cli("FULL", args);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        const std::string bytes = test::read_plain(c.args[1]);
        // One flag checks both directions. CSV has a title line, commas and UTF-8; the text file
        // has no titles, a semicolon after every cell, the last included, and code page 1251.
        // Exactly one of the two beginnings may match.
        EXPECT_EQ(bytes.starts_with("Пароль,Имя,Разрешение\r\n1111,Адміністратор,1\r\n"), c.csv)
            << c.what << ": " << bytes;
        EXPECT_EQ(bytes.starts_with(cp("1111;Адміністратор;1;\r\n")), !c.csv) << c.what;
    }
    const process_result wrong = cli("FULL", {"read", "3", "--format", "xls"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "kaltrix-cli: --format takes text or csv, not 'xls'\n");
}

// A CSV file whose cells a register record cannot carry is refused before connecting.
TEST_F(cli_csv_test, what_cannot_reach_the_register_is_refused_before_connecting) {
    struct case_t {
        const char* what;
        std::string csv;
        std::string err;
    };
    const std::string header = "Пароль,Имя,Разрешение\r\n";
    const std::string file = (dir.path() / "in.csv").string();
    const std::string refused_cell = ": ячейка содержит \";\", перевод строки или управляющий "
                                     "символ, которые в ЭККА не передаются\n";
    const std::vector<case_t> cases{
        {"a semicolon", header + "1,\"Іваненко; О.П.\",0\r\n",
         file + ", строка 2, колонка Имя" + refused_cell},
        {"a line break", header + "1,\"Іваненко\r\nО.П.\",0\r\n",
         file + ", строка 2, колонка Имя" + refused_cell},
        {"another table", "Код,Название\r\n1,2\r\n",
         file + ": первая строка файла CSV не совпадает с названиями колонок таблицы "
                "(разделитель «,», кодировка UTF-8); первое несовпадающее название: колонка 1 "
                "«Пароль», в файле «Код»\n"},
        {"a character outside code page 1251", header + "1,Ван 日本,0\r\n",
         file + ": строка 2, колонка 7: символ U+65E5 не входит в кодовую страницу 1251, в "
                "которой таблицы передаются в ЭККА\n"},
        {"only the titles", header, "В файле нет ни одной записи таблицы: " + file + "\n"},
    };
    for (const case_t& c : cases) {
        test::write_plain(file, c.csv);
        const process_result r = cli("EMPTY", {"write", "3", "--in", file});
        // Status 1, not 2: the command line is in order and the file's contents are what is
        // refused.
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, test::program_lines(c.err)) << c.what;
        // The count runs over the whole test, so zero after each case means that no case so far
        // has connected.
        EXPECT_EQ(sim.server().connections_taken(), 0u) << c.what << ": connected";
    }
}

// A table text file as a Linux editor re-saves it (UTF-8, with or without a byte order mark)
// puts the same records into the register as the code page 1251 file; a character that code
// page 1251 has no byte for is refused by its line and column before anything is connected.
TEST_F(cli_csv_test, a_table_file_in_utf8_writes_what_the_1251_file_writes) {
    // Builds the text file from what the simulator holds, in code page 1251, with a semicolon
    // after every cell and CR LF after every record.
    std::string lines;
    for (int k = 1; k <= 3; ++k) {
        std::string line;
        for (const std::string& cell : sim.read_record("FULL", 0, k)) {
            line += cell + ";";
        }
        lines += line + "\r\n";
    }
    // Makes sure that the records contain letters outside ASCII. With ASCII alone the UTF-8 case
    // would be byte for byte the first case and prove nothing.
    ASSERT_NE(lines.find(cp("Хліб")), std::string::npos);
    struct case_t {
        const char* what;
        std::string bytes;
    };
    const std::vector<case_t> cases{
        {"code page 1251", lines},
        {"UTF-8", cp1251_to_utf8(lines)},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + cp1251_to_utf8(lines)},
        {"UTF-8 with LF line ends",
         [&] {
             // Dropping single bytes is harmless to the letters: in UTF-8 no byte of a longer
             // character has the value of CR.
             std::string lf;
             for (const char c : cp1251_to_utf8(lines)) {
                 if (c != '\r') {
                     lf += c;
                 }
             }
             return lf;
         }()},
    };
    const fs::path file = dir.path() / "goods.ART";
    int first = 1;
    for (const case_t& c : cases) {
        test::write_plain(file, c.bytes);
        const process_result r =
            cli("EMPTY", {"write", "0", "--in", file.string(), "--first", std::to_string(first)});
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        for (int k = 1; k <= 3; ++k) {
            // Record k of the file lands at first + k - 1; with --first 11 the second record goes
            // to 12.
            EXPECT_EQ(sim.read_record("EMPTY", 0, first + k - 1), sim.read_record("FULL", 0, k))
                << c.what << ", record " << k;
        }
        // The cases write to records 1 to 3, 11 to 13, 21 to 23 and 31 to 33, so what one case
        // left behind cannot make the next one pass.
        first += 10;
    }

    // The cases above did connect, so the refusal is measured against the count at this point and
    // not against zero.
    const std::size_t before = sim.server().connections_taken();
    test::write_plain(file, "\xEF\xBB\xBF" + cp1251_to_utf8(lines) + "9;Чай \xE2\x98\x95;");
    const process_result refused = cli("EMPTY", {"write", "0", "--in", file.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kaltrix-cli: " + file.string() +
                               ": строка 4, колонка 7: символ U+2615 не входит в "
                               "кодовую страницу 1251, в которой таблицы передаются в "
                               "ЭККА\n");
    EXPECT_EQ(sim.server().connections_taken(), before);
}

// The Russian-locale form: read writes it with --csv-separator ";" --csv-encoding cp1251,
// and write takes it back, as it takes tab-separated files, by the header line alone.
TEST_F(cli_csv_test, a_russian_spreadsheets_csv_goes_both_ways) {
    const fs::path csv = dir.path() / "ops.csv";
    const process_result read = cli("FULL", {"read", "3", "--to", "3", "--out", csv.string(),
                                             "--csv-separator", ";", "--csv-encoding", "cp1251"});
    ASSERT_EQ(read.status, 0) << read.err;
    const std::string bytes = test::read_plain(csv);
    // Semicolons and code page 1251 make this look like the table text file, but it has a title
    // line and no semicolon after the last cell.
    EXPECT_TRUE(bytes.starts_with(cp("Пароль;Имя;Разрешение\r\n1111;Адміністратор;1\r\n")))
        << bytes;
    const process_result write = cli("EMPTY", {"write", "3", "--in", csv.string()});
    ASSERT_EQ(write.status, 0) << write.err;
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(sim.read_record("EMPTY", 3, k), sim.read_record("FULL", 3, k)) << k;
    }
    // The tab is given as the word "tab". No --csv-encoding is given, and the titles are expected
    // in UTF-8, so changing the separator must leave the encoding alone.
    const process_result tabs =
        cli("FULL", {"read", "3", "--to", "3", "--format", "csv", "--csv-separator", "tab"});
    ASSERT_EQ(tabs.status, 0) << tabs.err;
    EXPECT_TRUE(tabs.out.starts_with("Пароль\tИмя\tРазрешение\r\n")) << tabs.out;

    const process_result wrong =
        cli("FULL", {"read", "3", "--format", "csv", "--csv-separator", "|"});
    EXPECT_EQ(wrong.status, 2);
}

// A one-column table's empty records through Python's csv module: none is lost, so no later
// record moves up when the file comes back.
TEST_F(cli_csv_test, a_one_column_tables_empty_records_survive_pythons_csv) {
    // The status of this command is nonzero both without an interpreter and without its csv
    // module, and either way the test is skipped instead of failing. The redirection keeps the
    // shell's complaint out of the test's output.
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    sim.write_record("FULL", 10, 1, {cp("Бакалія")});
    // With a single column there is no separator to show that an empty record exists; unless it is
    // quoted, it looks the same as a blank line.
    sim.write_record("FULL", 10, 2, {""});
    sim.write_record("FULL", 10, 3, {cp("Молочні")});
    const fs::path csv = dir.path() / "departments.csv";
    const fs::path again = dir.path() / "again.csv";
    const process_result read = cli("FULL", {"read", "10", "--to", "3", "--out", csv.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    // Opening with newline='' leaves the line ends to the csv module. The four expected rows are
    // the title and three records; a failed assert ends Python with a nonzero status, which the
    // check after the run picks up.
    const std::string script =
        "import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
        "assert len(rows) == 4, rows\n"
        "csv.writer(open(sys.argv[2], 'w', newline='', encoding='utf-8')).writerows(rows)\n";
    // env finds python3 on the PATH. After -c and the script, the two paths arrive as argv[1] and
    // argv[2].
    const process_result python =
        test::run_process("/usr/bin/env", {"python3", "-c", script, csv.string(), again.string()});
    ASSERT_EQ(python.status, 0) << python.err;
    const process_result write = cli("EMPTY", {"write", "10", "--in", again.string()});
    ASSERT_EQ(write.status, 0) << write.err;
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(sim.read_record("EMPTY", 10, k), sim.read_record("FULL", 10, k)) << k;
    }
}

// Table text files too: a cell no register record carries, and a file of nothing but empty
// records, are refused before connecting; --allow-empty lets the empty records go.
TEST_F(cli_csv_test, table_files_that_would_corrupt_or_blank_records_are_refused) {
    struct case_t {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        std::string err; // empty: written
    };
    const std::string file = (dir.path() / "in.OPR").string();
    const std::vector<case_t> cases{
        {"0x80 in record 2",
         "1;a;0;\r\n2;b\x80;0;\r\n",
         {},
         "kaltrix-cli: Запись 2 файла содержит символ, который в ЭККА не передаётся (CR, 0x80): " +
             file + "\n"},
        {"a lone CR in record 1",
         "1;a\rb;0;\r\n",
         {},
         "kaltrix-cli: Запись 1 файла содержит символ, который в ЭККА не передаётся (CR, 0x80): " +
             file + "\n"},
        {"only empty records",
         ";;;\r\n;;;\r\n",
         {},
         "kaltrix-cli: Все записи файла пустые (чтобы записать их, укажите --allow-empty): " +
             file + "\n"},
        {"only empty records, allowed", ";;;\r\n;;;\r\n", {"--allow-empty"}, ""},
    };
    for (const case_t& c : cases) {
        test::write_plain(file, c.bytes);
        // Taken anew for each case, so a case that connects does not spoil the check of one that
        // follows it.
        const std::uint64_t before = sim.server().connections_taken();
        std::vector<std::string> args{"write", "3", "--in", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const process_result r = cli("EMPTY", args);
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            // "W3;2;" names the table and the record, and the three semicolons after it are its
            // three empty cells. That the last write is record 2 shows that both empty records of
            // the file were sent.
            EXPECT_EQ(sim.write_records().back(), "W3;2;;;;") << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(sim.server().connections_taken(), before) << c.what << ": connected";
    }
}

// A file larger than any file of its table could be is refused by its size before a byte of
// it is read: a sparse file of that size costs nothing to make and nothing to refuse.
TEST_F(cli_csv_test, a_file_larger_than_its_table_could_fill_is_refused_unread) {
    const t& operators = *tables.find_number(3);
    // Computed from the table's definition, so the sizes in the expected message follow the
    // catalogue if the table changes.
    const std::uint64_t limit = table_file_size_limit(operators);
    for (const char* name : {"huge.csv", "huge.OPR"}) {
        const fs::path file = dir.path() / name;
        test::write_plain(file, "Пароль,Имя,Разрешение\r\n");
        // resize_file fills up with zero bytes. One byte over the limit is the smallest size to be
        // refused, so this tests the boundary itself, for the CSV name and the text name alike.
        fs::resize_file(file, limit + 1);
        const process_result r = cli("EMPTY", {"write", "3", "--in", file.string()});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "kaltrix-cli: Файл " + file.string() +
                             " больше любого файла этой таблицы: байт в нём " +
                             std::to_string(limit + 1) + ", а файл таблицы не бывает больше " +
                             std::to_string(limit) + "\n")
            << name;
        EXPECT_EQ(sim.server().connections_taken(), 0u) << name;
    }
}

} // namespace
} // namespace kaltrix
