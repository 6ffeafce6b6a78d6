// kaltrix-cli run as a child process: catalogue listings and command-line errors.
#include "child_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using kaltrix::test::process_result;

// Each test starts the built program through cli(), which takes just the arguments and hands back
// exit status, stdout and stderr. Successful listings are cut into rows by lines_of() and into
// tab-separated fields by split(), then compared with fixed counts and sample rows. Refused
// command lines are judged by status 2, an empty stdout and the prefix of stderr. The tests share
// no state, so their order does not matter.
process_result cli(const std::vector<std::string>& args) {
    return kaltrix::test::run_process(KALTRIX_CLI_PATH, args);
}

// Keeps empty fields, the last one included: "a\tb\t" gives "a", "b" and "", while "a\tb" gives
// two parts. Empty text gives no part at all, not one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    // getline stops at the end of the input without yielding the empty part behind a final
    // separator. Without this step a row whose last column is empty would come out one field short
    // and fail the count of 11.
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// Takes off the empty part that split() adds after the final newline, so "a\nb\n" counts as two
// lines. One part at most is removed: an extra blank line at the end, as in "a\n\n", still shows
// up as a line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

TEST(CliTables, HeaderAndOneLinePerEntry) {
    const process_result r = cli({"tables"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // back() on an empty string is undefined, so an empty listing has to end the test here.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    const std::vector<std::string> lines = lines_of(r.out);
    // The header and 19 + 12 + 21 = 52 entries, the same numbers the three counters must reach
    // below.
    ASSERT_EQ(lines.size(), 53u);
    EXPECT_EQ(lines[0], "list\titem\ttable\tcolumns\trecords\taccess\tbatch_read\tdefault_ext"
                        "\titem_text\tdialog_title\tfile_filter");

    int basic = 0;
    int additional = 0;
    int postal = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 11u) << lines[i];
        // Each comparison adds 0 or 1. A row with some other list name is counted nowhere, and as
        // the three totals make up all 52 rows, it would leave one of them short.
        basic += fields[0] == "Основные";
        additional += fields[0] == "Дополнительные";
        postal += fields[0] == "Почтовые";
        // The two checks belong together: the length alone would accept letters, and the search
        // for a character other than 0 and 1 alone would accept an empty field.
        EXPECT_EQ(fields[5].size(), 4u) << lines[i];
        EXPECT_EQ(fields[5].find_first_not_of("01"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(basic, 19);
    EXPECT_EQ(additional, 12);
    EXPECT_EQ(postal, 21);

    EXPECT_EQ(lines[1],
              "Основные\t0\t0\t10\t14000\t1111\t1\t.ART\tТаблица  товаров"
              "\tОткрыть файл артикулов\tФайлы артикулов(*.art)|*.ART|Все файлы (*.*)|*.*");
    EXPECT_EQ(lines[11],
              "Основные\t10\t11\t6\t5\t1100\t1\t\tТаблица форматов весовых штрих – кодов\t\t");
    // 20 is the header plus the first list's 19 entries, so 20 + n is item n of the second list;
    // its 12 entries make that 32 + n for the third. The indexes hold only while the lists are
    // printed in this order.
    EXPECT_EQ(lines[20 + 8],
              "Дополнительные\t8\t136\t1\t192\t1111\t1\t.BMP"
              "\tПрограммирование логотипа пользователя"
              "\tЗагрузка логотипа из BMP-файла\tBMP files (*.BMP)|*.BMP|All files (*.*)|*.*");
    EXPECT_EQ(lines[32 + 15], "Почтовые\t15\t93\t22\t1\t1100\t0\t\tТаблица тарифов другие\t\t");
}

TEST(CliColumns, Table93WithItsQuotedTitles) {
    const process_result r = cli({"columns", "93"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // The header and 22 columns, the number that the tables listing gives for table 93.
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], "index\ttitle\tflag");
    EXPECT_EQ(lines[1], "0\tПроцент для ценности\t");
    // The listing is tab-separated, not CSV: quotes in a title are printed as they are, neither
    // doubled nor enclosed. The tab at the end belongs to the empty flag field.
    EXPECT_EQ(lines[14], "13\tМешок \"М\"\t");
    EXPECT_EQ(lines[15], "14\tМешок \"М\" Авиа\t");
    EXPECT_EQ(lines[22], "21\tЗа громоздкий мин\t");
}

TEST(CliColumns, Table0FlagsItsNameColumn) {
    const process_result r = cli({"columns", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "0\tКод\t");
    EXPECT_EQ(lines[2], "1\tНазвание\t1");
    EXPECT_EQ(lines[10], "9\tШтрих-код\t");
    // Line i describes column i - 1. A line that ends in its tab has an empty flag, so this shows
    // that the name column is the only flagged one.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(lines[i].back(), '\t') << lines[i];
        }
    }
}

// The link options and --verbose may stand before every command; the catalogue commands,
// which make no link, ignore them.
TEST(CliUsage, LinkOptionsBeforeCatalogueCommandsAreIgnored) {
    const std::vector<std::vector<std::string>> leading{
        {"--server", "x", "--dev", "y"},
        {"--verbose", "--port=1", "--server=10.0.0.1"},
        {"--dev=DEMO2", "--port", "34949", "--verbose"},
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"tables"}, std::vector<std::string>{"columns", "0"}}) {
        const process_result alone = cli(command);
        ASSERT_EQ(alone.status, 0) << alone.err;
        ASSERT_FALSE(alone.out.empty());
        // Copied on purpose: the command is appended to the copy, and the same leading options are
        // needed again for the second command.
        for (std::vector<std::string> args : leading) {
            args.insert(args.end(), command.begin(), command.end());
            std::string shown;
            for (const std::string& a : args) {
                shown += "[" + a + "]";
            }
            const process_result r = cli(args);
            EXPECT_EQ(r.status, 0) << shown << ": " << r.err;
            EXPECT_EQ(r.err, "") << shown;
            EXPECT_EQ(r.out, alone.out) << shown;
        }
    }
}

TEST(CliUsage, HelpGoesToStdout) {
    // "columns" without its table number is an error by itself, so the second command line also
    // shows that --help is honoured before the missing argument is complained about.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"columns", "--help"}}) {
        const process_result r = cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("usage: kaltrix-cli"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("columns TABLE"), std::string::npos) << r.out;
    }
    EXPECT_NE(cli({"--help"}).out.find("--trace FILE"), std::string::npos);
}

TEST(CliUsage, WrongCommandLinesExitWithStatus2) {
    // A number must take up the whole argument ("12x" fails) and be in range ("99999999999"
    // fails), and "1" is a number that no table has. Link options are refused after the command,
    // and --verbose takes no value.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"frobnicate"},
        {"columns"},
        {"columns", "abc"},
        {"columns", "12x"},
        {"columns", ""},
        {"columns", "99999999999"},
        {"columns", "1"},
        {"columns", "-1"},
        {"columns", "0", "1"},
        {"tables", "extra"},
        {"tables", "--server", "127.0.0.1"},
        {"--verbose=1", "tables"},
        {"--server", "x", "--dev"},
        {"columns", "--port"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& a : args) {
            shown += "[" + a + "]";
        }
        const process_result r = cli(args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // rfind from position 0 can match only at the very start, so this tests the prefix without
        // searching the rest.
        EXPECT_EQ(r.err.rfind("kaltrix-cli: ", 0), 0u) << shown << ": " << r.err;
    }
}

TEST(CliUsage, MessagesNameTheProblem) {
    EXPECT_NE(cli({"columns", "abc"}).err.find("'abc' is not a table number"), std::string::npos);
    EXPECT_NE(cli({"columns", "1"}).err.find("no table 1"), std::string::npos);
    EXPECT_NE(cli({"frobnicate"}).err.find("unknown command 'frobnicate'"), std::string::npos);
}

} // namespace
