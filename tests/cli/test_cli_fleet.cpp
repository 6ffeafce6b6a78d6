// kaltrix-cli --devices: one command over a list of registers, run as a child process against
// the register simulator in this process. The files each register's read saves, the records
// the registers hold afterwards, the report, the exit status, Ctrl-C and retries; and the
// list and report formats on their own.
#include "child_process.h"
#include "plain_files.h"
#include "register_files.h"

#include "cli/cli.h"
#include "cli/fleet.h"
#include "editor/table_csv.h"
#include "gui/picture/qt_picture.h"
#include "sim_fixture.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <locale.h>
#include <map>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::process_options;
using test::process_result;
using test::read_plain;
using test::write_plain;

// Runs the program with a list of registers and looks at each run from several sides: the files in
// a scratch folder, the records in the simulator, stderr, the exit status and the CSV report. The
// fixture writes the list, puts the link options in front and fills registers with goods that
// carry their own names, so data in the wrong file would show. report_lines() and by_device() turn
// the report into rows found by register, because registers handled side by side may end in any
// order. The two tests at the end call the list parser and the CSV record writer directly, without
// a child process.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The report's lines after its header, each split into its fields; quoted fields as CSV has
// them.
std::vector<std::vector<std::string>> report_lines(const std::string& csv) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // Walks the text byte by byte, with `quoted` deciding whether a comma or a line end is content
    // or structure. Bytes are enough for UTF-8, since no byte of a longer character equals a
    // comma, a quote, CR or LF.
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            // Must be tested before the single quote: two quotes inside a quoted field stand for
            // one character, and the second is skipped. Taken singly, the first of them would end
            // the field too early.
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            // A string that has been moved from holds an unspecified value, so it is cleared
            // before the next field is collected in it. The same goes for the vector of fields
            // below.
            field.clear();
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            // Only CR LF ends a line. A lone LF outside quotes stays in the field, where the
            // comparisons with expected values will reveal it.
            fields.push_back(std::move(field));
            field.clear();
            lines.push_back(std::move(fields));
            fields.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Fields are handed over only at CR LF, so a last line without it would otherwise be missing
    // from the result without a word.
    EXPECT_TRUE(field.empty() && fields.empty()) << "the report ends inside a line";
    EXPECT_FALSE(lines.empty()) << "no header";
    if (!lines.empty()) {
        EXPECT_EQ(lines.front(),
                  (std::vector<std::string>{"device", "status", "records", "seconds", "message"}));
        // The header goes once it has been checked, so the number of lines returned is the number
        // of registers reported.
        lines.erase(lines.begin());
    }
    // A wrong number of fields fails the test but does not stop it. The callers index with at(),
    // which throws on a short line instead of reading past its end.
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), 5u) << (line.empty() ? "" : line[0]);
    }
    return lines;
}

// The report's lines by device.
std::map<std::string, std::vector<std::string>>
by_device(const std::vector<std::vector<std::string>>& lines) {
    std::map<std::string, std::vector<std::string>> devices;
    for (const auto& line : lines) {
        // emplace keeps the first entry and returns false for a second one of the same name, so a
        // register reported twice fails here and does not silently replace its earlier line.
        EXPECT_TRUE(devices.emplace(line.at(0), line).second) << "twice: " << line.at(0);
    }
    return devices;
}

// Each test has a simulator of its own with eleven registers. A name such as MUTE has no effect by
// itself: the tests set the faults they need with set_faults(). NOPE is not among the devices, so
// a list can use it as a register the relay does not know.
class cli_fleet_test : public ::testing::Test {
protected:
    static test::sim_fixture::options registers() {
        test::sim_fixture::options options;
        options.devices = {"R01", "R02", "R03",  "R04",  "R05",  "R06",
                           "R07", "R08", "MUTE", "ONCE", "AGAIN"};
        return options;
    }
    test::sim_fixture sim{registers()};
    test::temp_dir dir;
    catalogue tables;

    // Every call overwrites the same list.txt, so only the latest list is in effect. A test that
    // wants another list beside it writes a file of its own.
    fs::path list(const std::string& text) {
        const fs::path path = dir.path() / "list.txt";
        write_plain(path, text);
        return path;
    }

    // The command line with the simulator's address and port and the list in front.
    process_result cli(const fs::path& devices, std::vector<std::string> args,
                       const process_options& options = {}) {
        // --devices takes the place of --dev. The test's arguments come last, so they may begin
        // with further options before the command.
        std::vector<std::string> all{"--server",  "127.0.0.1",
                                     "--port",    std::to_string(sim.port()),
                                     "--devices", devices.string()};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_process(KALTRIX_CLI_PATH, all, options);
    }

    // Records 1 ... count of table 0, each register's own: its name in every record.
    void fill_goods(const std::string& device, int count) {
        for (int k = 1; k <= count; ++k) {
            const std::string n = std::to_string(k);
            // Ten cells, one for each column of table 0. The register's name in the second cell
            // makes every register's file different, and n gives each record its own price and
            // code: record 3 costs 3.50.
            sim.write_record(device, 0, k,
                             {n, cp("Хлеб ") + device + " " + n, n + ".50", "1.000", "1", "2", "0",
                              "0", "1", "48200000" + n});
        }
    }

    // The table text file a read of records 1 ... count of table 0 gives.
    std::string goods_file(const std::string& device, int count) {
        // Made from the records that the simulator holds at the time of the call, so it also
        // serves to see what a write has put into a register.
        return test::expected_table_file(sim, *tables.find_number(0), device, 1, count);
    }

    // The count runs from the start of the test, so this tells something only where no run before
    // it was meant to connect.
    bool nothing_connected() { return sim.server().connections_taken() == 0; }
};

// Ten registers, one the relay does not know and one that stops answering in the middle of
// its read: the eight others are read into files of their own, the report names the two, and
// the silent one, ended by its read's waits, is the last to end.
TEST_F(cli_fleet_test, ten_registers_with_an_unknown_one_and_one_that_stops_answering) {
    const std::vector<std::string> good{"R01", "R02", "R03", "R04", "R05", "R06", "R07", "R08"};
    for (const std::string& device : good) {
        fill_goods(device, 30);
    }
    fill_goods("MUTE", 30);
    // One frame is answered and then nothing more, so the read breaks off after the 14 records of
    // that answer, out of the 30 asked for.
    sim.set_faults("MUTE", {.silent_after_frames = 1});
    const fs::path out = dir.path() / "goods";
    fs::create_directory(out);
    // An older file stands in the way beforehand, so a failed read that emptied or replaced it
    // would be noticed.
    write_plain(out / "MUTE.ART", "old;\r\n");
    // Twelve lines for ten registers: the comment and the blank line name none, and the blanks and
    // the CR around R03 are not part of its name.
    const fs::path devices = list("# the office\nR01\nR02\n  R03  \r\nMUTE\nR04\n\nR05\nNOPE\nR06\n"
                                  "R07\nR08\n");
    const fs::path report = dir.path() / "report.csv";

    const process_result r = cli(devices, {"--report", report.string(), "read", "0", "--to", "30",
                                           "--out-dir", out.string()});
    // Eight good registers do not make up for two failed ones: a single failure is enough for
    // status 1.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& device : good) {
        // The file is named after the register, with the default extension that the catalogue has
        // for the table, .ART for table 0.
        EXPECT_EQ(read_plain(out / (device + ".ART")), goods_file(device, 30)) << device;
        EXPECT_TRUE(contains(r.err, device + ": ok, 30 records, ")) << device << "\n" << r.err;
    }
    EXPECT_EQ(read_plain(out / "MUTE.ART"), "old;\r\n");
    EXPECT_EQ(test::files_in(out),
              (std::vector<std::string>{"MUTE.ART", "R01.ART", "R02.ART", "R03.ART", "R04.ART",
                                        "R05.ART", "R06.ART", "R07.ART", "R08.ART"}))
        << "no file for NOPE, and no other";

    const auto lines = report_lines(read_plain(report));
    // Ends the test on a short report, before the last line is taken from what might be an empty
    // vector.
    ASSERT_EQ(lines.size(), 10u) << read_plain(report);
    // The report's lines stand in the order in which the registers ended. MUTE is fourth in the
    // list and yet last here, so those after it did not wait for it.
    EXPECT_EQ(lines.back().at(0), "MUTE") << "held up no other register";
    const auto report_of = by_device(lines);
    for (const std::string& device : good) {
        EXPECT_EQ(report_of.at(device).at(1), "ok") << device;
        EXPECT_EQ(report_of.at(device).at(2), "30") << device;
        EXPECT_EQ(report_of.at(device).at(4), "") << device;
    }
    const std::vector<std::string>& nope = report_of.at("NOPE");
    EXPECT_EQ(nope.at(1), "failed");
    EXPECT_EQ(nope.at(2), "0");
    EXPECT_EQ(nope.at(4), "Сервер не нашел регистратор с искомым ID_DEV!");
    const std::vector<std::string>& mute = report_of.at("MUTE");
    EXPECT_EQ(mute.at(1), "failed");
    EXPECT_EQ(mute.at(2), "14") << "the records of the one answer it gave";
    EXPECT_TRUE(contains(mute.at(4), "Длина возвращаемых данных 0!")) << mute.at(4);
    // Ten waits of 2 s make 20 s; the bound is a second lower to leave room in the measured time.
    EXPECT_GE(std::stod(mute.at(3)), 19.0) << "ten waits of 2 s";
    EXPECT_TRUE(contains(r.err, "NOPE: Сервер не нашел регистратор с искомым ID_DEV!\n")) << r.err;
    // MUTE ended after NOPE and is still named first, so the summary does not follow the order of
    // ending as the report does.
    EXPECT_TRUE(contains(r.err, "kaltrix-cli: 10 registers, 8 ok, 2 failed: MUTE, NOPE\n"))
        << r.err;
}

// Every command that talks to a register works on the list: the same file written into each,
// the comparison of each with its lines after its name, the logo written and read back.
TEST_F(cli_fleet_test, write_diff_and_logo_over_a_list) {
    const fs::path devices = list("R01\nR02\nR03\n");
    const std::string file = "1;a;1.00;1.000;1;2;0;0;1;481;\r\n2;b;2.00;1.000;1;2;0;0;1;482;\r\n";
    write_plain(dir.path() / "in.ART", file);
    const std::string in = (dir.path() / "in.ART").string();
    const fs::path report = dir.path() / "report.csv";

    // --report stands behind the command here and before it in the test above; both places must
    // work.
    process_result r = cli(devices, {"write", "0", "--in", in, "--report", report.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* device : {"R01", "R02", "R03"}) {
        // The records are turned back into text from the simulator and must give the input file
        // again, byte for byte.
        EXPECT_EQ(goods_file(device, 2), file) << device;
        EXPECT_EQ(by_device(report_lines(read_plain(report))).at(device).at(2), "2") << device;
    }

    // One record changed in one register: only that record goes out again.
    sim.write_record("R02", 0, 2,
                     {"2", "changed", "2.00", "1.000", "1", "2", "0", "0", "1", "482"});
    // write_records() covers all registers and the first run as well. Remembering its length lets
    // the check below look only at what the second run sent.
    const std::size_t writes_before = sim.write_records().size();
    r = cli(devices, {"--jobs", "2", "write", "0", "--in", in, "--changed-only", "--gather"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> writes = sim.write_records();
    // R01 and R03 already match the file, so the only write is "W0;2;", table 0 and record 2,
    // followed by the file's ten cells.
    EXPECT_EQ(std::vector<std::string>(writes.begin() + static_cast<std::ptrdiff_t>(writes_before),
                                       writes.end()),
              std::vector<std::string>{"W0;2;2;b;2.00;1.000;1;2;0;0;1;482;"});
    EXPECT_TRUE(contains(r.err, "kaltrix-cli: R02: wrote 1 changed record(s), skipped 1 unchanged"))
        << r.err;

    // diff: a register's lines together, each after its name and a tab.
    sim.write_record("R03", 0, 1, {"1", "other", "1.00", "1.000", "1", "2", "0", "0", "1", "481"});
    r = cli(devices, {"diff", "0", "--in", in, "--exit-code", "--report", report.string()});
    // All three registers could be read. It is --exit-code that turns the one difference into
    // status 1, and into "failed" for R03 in the report.
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string counts_same = "records: 2, same: 2, differ: 0, not in file: 0";
    const std::string counts_one = "records: 2, same: 1, differ: 1, not in file: 0";
    EXPECT_TRUE(contains(r.out, "R01\t" + counts_same + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "R02\t" + counts_same + "\n")) << r.out;
    // The row has the register, the record number, the file's record and the register's record. It
    // is searched for together with the counts line after it, so a line of another register
    // between the two would fail.
    EXPECT_TRUE(contains(r.out, "R03\t1\t1;a;1.00;1.000;1;2;0;0;1;481;\t"
                                "1;other;1.00;1.000;1;2;0;0;1;481;\nR03\t" +
                                    counts_one + "\n"))
        << r.out;
    const auto diffs = by_device(report_lines(read_plain(report)));
    EXPECT_EQ(diffs.at("R01").at(1), "ok");
    EXPECT_EQ(diffs.at("R01").at(4), counts_same);
    EXPECT_EQ(diffs.at("R03").at(1), "failed") << "--exit-code: it differs";
    EXPECT_EQ(diffs.at("R03").at(4), counts_one);

    // The logo: a 64 x 16 picture into both registers, read back into a BMP each.
    QImage picture(64, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // One black pixel in each column, stepping down a row at a time and starting again at the top
    // after 16: x = 17 is black in row 1. A mirrored picture, or one shifted by a pixel, cannot
    // match this when it is read back.
    for (int x = 0; x < 64; ++x) {
        picture.setPixel(x, x % 16, qRgb(0, 0, 0));
    }
    QByteArray png;
    // The buffer writes into the byte array it was given, which therefore has to outlive it. The
    // PNG is complete in memory before it goes to disk.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    write_plain(dir.path() / "logo.png", png.toStdString());
    const fs::path two = dir.path() / "two.txt";
    write_plain(two, "R01\nR02\n");
    for (const char* device : {"R01", "R02"}) {
        sim.write_record(device, 5, 1, {"0", "0", "0", "1", "2"});
    }
    r = cli(two, {"logo-write", "--in", (dir.path() / "logo.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Both registers began with the same five values in this record, so a difference now could
    // come only from the command treating them differently.
    EXPECT_EQ(sim.read_record("R01", 5, 1), sim.read_record("R02", 5, 1));
    // The folder "logos" does not exist yet, so the command has to create it.
    r = cli(two, {"logo-read", "--out-dir", (dir.path() / "logos").string(), "--trace",
                  (dir.path() / "trace.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "R01: Успешно!\n")) << r.err;
    for (const char* device : {"R01", "R02"}) {
        const auto back =
            qt_picture().decode(read_plain(dir.path() / "logos" / (std::string(device) + ".BMP")));
        // The optional must hold a picture before it is used, and the size must be right before
        // pixels up to column 63 and row 15 are asked for.
        ASSERT_TRUE(back.has_value()) << device;
        ASSERT_EQ(back->width, 64) << device;
        ASSERT_EQ(back->height, 16) << device;
        for (int x = 0; x < 64; ++x) {
            // The black pixel and the white one below it are both checked, so a picture of one
            // colour fails. The row below wraps as well: for x = 15 it is row 0.
            EXPECT_EQ(back->at(x, x % 16), 0x000000u) << device << " x " << x;
            EXPECT_EQ(back->at(x, (x + 1) % 16), 0xFFFFFFu) << device << " x " << x;
        }
        // Each register's frames in a trace of its own.
        const std::string trace =
            read_plain(dir.path() / ("trace-" + std::string(device) + ".txt"));
        // The trace writes a zero byte as the four characters \x00, so the text searched for is a
        // backslash and not the byte itself. The register's name goes into the file name before
        // the extension: trace.txt becomes trace-R01.txt.
        EXPECT_TRUE(contains(trace, std::string(device) + "\\x00")) << device;
    }
}

// A wrong list or command line is told, exit status 2, before anything is connected.
TEST_F(cli_fleet_test, bad_lists_and_command_lines_exit_with_2_and_connect_nothing) {
    const fs::path out = (dir.path() / "out").string();
    // The line numbers in the messages count comments and blank lines too. The limit of 9 bytes is
    // for code page 1251, where "КассаНомер" takes 10. "R/2" is refused for logo-read because the
    // identifier has to serve as a file name there.
    const struct {
        const char* what;
        std::string list;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"identifier of 10 bytes",
         "R01\n# fine\nABCDEFGHIJ\n",
         {"read", "0", "--out-dir", out.string()},
         "list.txt:3: 'ABCDEFGHIJ' is no register identifier: more than 9 bytes"},
        {"Cyrillic of 10 bytes",
         "R01\n\nКассаНомер\n",
         {"diff", "0", "--in", "x"},
         "list.txt:3: 'КассаНомер' is no register identifier: more than 9 bytes"},
        {"outside code page 1251", "R01\n日本\n", {"write", "0", "--in", "x"}, "list.txt:2:"},
        {"repeated", "R01\nR02\n R01\n", {"write", "0", "--in", "x"}, "it repeats line 1"},
        {"blanks alone", "R01\n\n  \nR02\n", {"write", "0", "--in", "x"}, "list.txt:3:"},
        {"no file name", "R01\nR/2\n", {"logo-read", "--out-dir", out.string()}, "list.txt:2:"},
        {"empty list", "# none\n\n", {"logo-read", "--out-dir", out.string()}, "lists no register"},
        {"--out", "R01\n", {"read", "0", "--out", "x.ART"}, "--out-dir DIR"},
        {"no --out-dir", "R01\n", {"read", "0"}, "needs --out-dir DIR"},
        {"--dev", "R01\n", {"--dev", "R01", "read", "0", "--out-dir", "x"}, "--dev"},
        {"--jobs 0", "R01\n", {"--jobs", "0", "write", "0", "--in", "x"}, "--jobs needs"},
        {"--jobs 65", "R01\n", {"--jobs", "65", "write", "0", "--in", "x"}, "--jobs needs"},
        {"--retries x", "R01\n", {"--retries", "x", "write", "0", "--in", "x"}, "--retries"},
        // Control bytes of the list reach the terminal escaped.
        {"escape sequence",
         "R01\nR\x1b[2J1\n",
         {"write", "0", "--in", "x"},
         "list.txt:2: 'R\\x1B[2J1' is no register identifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const process_result r = cli(list(c.list), c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // Holds for every case: the escape byte must not reach stderr, whatever the message quotes
        // from the list.
        EXPECT_FALSE(contains(r.err, "\x1b")) << r.err;
    }
    // The options of a job without a list, and a list that cannot be read.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--jobs", "4", "read", "0"},
          std::vector<std::string>{"read", "0", "--out-dir", out.string()},
          std::vector<std::string>{"--report", "r.csv", "read", "0"},
          std::vector<std::string>{"--devices", (dir.path() / "none.txt").string(), "read", "0",
                                   "--out-dir", out.string()}}) {
        // Bypasses the fixture's cli(), which would add --devices to every command line, while
        // three of these four are wrong just because they lack it.
        const process_result r = test::run_process(KALTRIX_CLI_PATH, [&] {
            std::vector<std::string> all{"--server", "127.0.0.1", "--port",
                                         std::to_string(sim.port())};
            all.insert(all.end(), args.begin(), args.end());
            return all;
        }());
        EXPECT_EQ(r.status, 2) << args.front() << ": " << r.err;
    }
    // The count is cumulative, so one look at the end covers every run above.
    EXPECT_TRUE(nothing_connected());
    // A refused run must not have created its output folder before it found the mistake.
    EXPECT_FALSE(fs::exists(out));
}

// What the command itself refuses, and a folder or report that cannot be written: told once,
// exit status 1, nothing connected.
TEST_F(cli_fleet_test, refused_files_exit_with_1_and_connect_nothing) {
    const fs::path devices = list("R01\nR02\n");
    // The empty file serves twice: as input that is no picture, and as a path where a folder
    // cannot be made because a file already has the name.
    write_plain(dir.path() / "a file", "");
    // These command lines are well formed and the list is good, so the status is 1 and not 2: what
    // fails is the files or the values they name.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"missing file to write",
         {"write", "0", "--in", (dir.path() / "none.ART").string()},
         "Невозможно открыть файл "},
        {"interval",
         {"read", "0", "--from", "5", "--to", "2", "--out-dir", dir.path().string()},
         "Проверьте интервал кодирования!!!"},
        {"no picture",
         {"logo-write", "--in", (dir.path() / "a file").string()},
         "Проверте размеры"},
        {"out-dir is a file",
         {"read", "0", "--out-dir", (dir.path() / "a file").string()},
         "Невозможно открыть файл "},
        {"report in no folder",
         {"--report", (dir.path() / "no" / "r.csv").string(), "read", "0", "--out-dir",
          dir.path().string()},
         "Невозможно открыть файл "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const process_result r = cli(devices, c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // The first and the last match are the same position only if there is one match. With two
        // registers in the list, a check made for each register would tell it twice.
        EXPECT_EQ(r.err.find(c.message), r.err.rfind(c.message)) << "told once: " << r.err;
    }
    EXPECT_TRUE(nothing_connected());
}

// Ctrl-C while two of five slow registers are read: both stop as "Стоп" stops them, no
// further register starts, the old files stay and the report names all five.
TEST_F(cli_fleet_test, ctrl_c_stops_the_running_registers_and_starts_no_other) {
    const std::vector<std::string> devices{"R01", "R02", "R03", "R04", "R05"};
    for (const std::string& device : devices) {
        // The delay on every answer keeps a read of 300 records going long enough for the signal
        // to arrive in the middle of it.
        sim.set_faults(device, {.answer_delay_ms = 150});
    }
    const fs::path out = dir.path() / "goods";
    fs::create_directory(out);
    for (const std::string& device : devices) {
        write_plain(out / (device + ".ART"), "old;\r\n");
    }
    const fs::path report = dir.path() / "report.csv";
    bool sent = false;
    process_options options;
    options.on_err = [&sent](pid_t pid, const std::string& err) {
        // Once both registers of the two jobs are connected, their reads are under way; at
        // the first one alone the second might still be connecting on a loaded machine.
        std::size_t connected = 0;
        for (std::size_t at = err.find(": Успешно!"); at != std::string::npos;
             at = err.find(": Успешно!", at + 1)) {
            ++connected;
        }
        // The callback can run many times, and `sent` lets the signal go out only once. It also
        // tells the test afterwards whether there was a signal at all.
        if (!sent && connected >= 2) {
            sent = true;
            ::kill(pid, SIGINT);
        }
    };
    const process_result r = cli(list("R01\nR02\nR03\nR04\nR05\n"),
                                 {"--jobs", "2", "--verbose", "--report", report.string(), "read",
                                  "0", "--to", "300", "--out-dir", out.string()},
                                 options);
    // Without the signal the job would simply have run to its end, and the checks below would
    // report misleading failures.
    ASSERT_TRUE(sent);
    // 130 is the shells' convention for a program ended by Ctrl-C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(r.status, 130) << r.err;
    for (const std::string& device : devices) {
        EXPECT_EQ(read_plain(out / (device + ".ART")), "old;\r\n") << device;
    }
    const auto lines = by_device(report_lines(read_plain(report)));
    ASSERT_EQ(lines.size(), 5u) << read_plain(report);
    int stopped = 0;
    int not_started = 0;
    int interrupted_reads = 0;
    for (const auto& [device, line] : lines) {
        EXPECT_EQ(line.at(1), "failed") << device;
        // Every register is in one of two groups: never started, or stopped while it was being
        // worked on. The second message goes on after its semicolon with what the register itself
        // reported.
        if (line.at(4) == "not started: stopped by Ctrl-C") {
            ++not_started;
        } else {
            ++stopped;
            EXPECT_TRUE(line.at(4).starts_with("stopped by Ctrl-C; "))
                << device << ": " << line.at(4);
            interrupted_reads += contains(line.at(4), "Операция прервана") ? 1 : 0;
        }
    }
    EXPECT_EQ(stopped, 2);
    // One is enough, since the other register need not be inside its read at the moment the signal
    // arrives.
    EXPECT_GE(interrupted_reads, 1) << "the read under way stopped as \"Стоп\" stops it";
    // Two jobs hold two registers, which leaves three of the five. The two connections checked
    // next confirm that none of these was begun.
    EXPECT_EQ(not_started, 3);
    EXPECT_EQ(sim.server().connections_taken(), 2u);
    EXPECT_TRUE(contains(r.err, "; stopped by Ctrl-C\n")) << r.err;
}

// A register that refuses its first connection: failed without --retries; with it, tried
// again after the others and read.
TEST_F(cli_fleet_test, retries_try_a_failed_register_again_after_the_others) {
    for (const char* device : {"R01", "ONCE", "AGAIN", "R03"}) {
        fill_goods(device, 5);
    }
    const fs::path report = dir.path() / "report.csv";
    // The two cases use different registers, so the first run's fault and connections cannot
    // influence the second. `line` depends on the order of work, which --jobs 1 makes predictable.
    const struct {
        std::string device; // refuses its first connection
        const char* retries;
        int status;
        std::string again_status;
        std::string again_message;
        std::size_t line; // of the report, from 0: one at a time, in the list's order
    } cases[] = {
        {"ONCE", "0", 1, "failed", "Сервер не нашел регистратор с искомым ID_DEV!", 1},
        {"AGAIN", "1", 0, "ok", "succeeded on try 2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--retries ") + c.retries);
        // Only one connection is refused, so a second try gets through and --retries 1 is enough.
        sim.set_faults(c.device, {.refuse_first = 1});
        const fs::path out = dir.path() / c.device;
        const process_result r =
            cli(list("R01\n" + c.device + "\nR03\n"),
                {"--jobs", "1", "--retries", c.retries, "--report", report.string(), "read", "0",
                 "--to", "5", "--out-dir", out.string()});
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto lines = report_lines(read_plain(report));
        // Three lines in both cases: a register that is tried twice still gets one line, with its
        // final result.
        ASSERT_EQ(lines.size(), 3u);
        // Without retries ONCE is reported in its own place, index 1 of R01, ONCE, R03. With one,
        // AGAIN waits until R03 has been read and comes at index 2.
        EXPECT_EQ(lines[c.line].at(0), c.device) << "tried again after the others";
        EXPECT_EQ(lines[c.line].at(1), c.again_status);
        EXPECT_EQ(lines[c.line].at(4), c.again_message);
        // The file exists exactly when the read succeeded, so a failed one must not leave an empty
        // file behind.
        EXPECT_EQ(fs::exists(out / (c.device + ".ART")), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(read_plain(out / (c.device + ".ART")), goods_file(c.device, 5));
        }
    }
}

// On a terminal: one job line redrawn in place, the registers' messages above it after their
// names, and no line a register.
TEST_F(cli_fleet_test, job_line_on_a_terminal) {
    fill_goods("R01", 3);
    fill_goods("R02", 3);
    const process_result r =
        cli(list("R01\nNOPE\nR02\n"), {"read", "0", "--to", "3", "--out-dir", dir.path().string()},
            {.stderr_terminal = true});
    EXPECT_EQ(r.status, 1) << r.err;
    // The carriage return takes the cursor back to the start of the line, so each state of the job
    // is written over the one before.
    EXPECT_TRUE(contains(r.err, "\rregisters: 0 done, 0 failed, ")) << r.err;
    // "done" counts only the registers that succeeded: 2 done and 1 failed make up the 3.
    EXPECT_TRUE(contains(r.err, "\rregisters: 2 done, 1 failed, 0 running of 3; ")) << r.err;
    EXPECT_TRUE(contains(r.err, " elapsed, ")) << r.err;
    // A message first returns to the start of the line and clears it with \x1b[K, otherwise the
    // end of a longer job line would remain behind the text.
    EXPECT_TRUE(
        contains(r.err, "\r\x1b[Kkaltrix-cli: NOPE: Сервер не нашел регистратор с искомым ID_DEV!"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "R01: ok")) << r.err;
    EXPECT_TRUE(contains(r.err, "kaltrix-cli: 3 registers, 2 ok, 1 failed: NOPE")) << r.err;
    EXPECT_EQ(read_plain(dir.path() / "R02.ART"), goods_file("R02", 3));
}

// --quiet leaves only what failed, a register's lines included; a terminal gets the job's
// lines in its own encoding, and the list's and report's texts come in the user's language.
TEST_F(cli_fleet_test, quiet_jobs_and_the_terminals_encoding) {
    fill_goods("R01", 3);
    fill_goods("R02", 3);
    // newlocale returns null when the system does not have the locale. Asking this way leaves the
    // test process's own locale untouched, which setlocale would change.
    const bool have_cp1251 = [] {
        const locale_t cp1251 = ::newlocale(LC_ALL_MASK, "ru_RU.CP1251", nullptr);
        if (cp1251 != nullptr) {
            ::freelocale(cp1251);
        }
        return cp1251 != nullptr;
    }();
    const fs::path goods = dir.path() / "goods.ART";
    // The write cases put R01's goods into R02 as well. That does no harm, because the cases check
    // only the status and stderr, never the saved files.
    write_plain(goods, goods_file("R01", 3));
    const std::pair<std::string, std::string> in_cp1251{"LC_ALL", "ru_RU.CP1251"};
    const std::string unknown = "Сервер не нашел регистратор с искомым ID_DEV!";
    struct case_t {
        const char* name;
        std::string list;
        std::vector<std::string> options;
        process_options how;
        int status;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The texts are compared as bytes. A Cyrillic text in UTF-8 and the same text in code page
    // 1251 cannot match each other, so finding one and not the other shows which encoding was
    // written.
    const std::vector<case_t> cases{
        {"quiet, one fails",
         "R01\nNOPE\n",
         {"-q"},
         {},
         1,
         {"kaltrix-cli: NOPE: " + unknown + "\n", "kaltrix-cli: NOPE: failed, 0 records",
          "kaltrix-cli: 2 registers, 1 ok, 1 failed: NOPE\n"},
         {"R01"}},
        {"quiet, all well", "R01\nR02\n", {"--quiet"}, {}, 0, {}, {"kaltrix-cli"}},
        {"quiet, a write verified", "R01\nR02\n", {"--quiet", "write"}, {}, 0, {}, {"kaltrix-cli"}},
        {"a write verified", "R01\nR02\n", {"write"}, {}, 0, {"R02: verified 3 record(s)"}, {}},
        {"quiet on a terminal",
         "R01\nNOPE\n",
         {"--quiet"},
         {.stderr_terminal = true},
         1,
         {"kaltrix-cli: NOPE: " + unknown},
         {"registers: ", "\x1b", "R01"}},
        {"a terminal in code page 1251",
         "R01\nNOPE\n",
         {},
         {.stderr_terminal = true, .environment = {in_cp1251, {"LANGUAGE", ""}}},
         1,
         {"kaltrix-cli: NOPE: " + cp(unknown), "\r" + cp("регистраторы: ")},
         {unknown, "регистраторы"}},
        {"a pipe in code page 1251 keeps UTF-8",
         "R01\nNOPE\n",
         {},
         {.environment = {in_cp1251, {"LANGUAGE", ""}}},
         1,
         {"kaltrix-cli: NOPE: " + unknown},
         {cp(unknown)}},
        {"a list refused in Russian",
         "R01\nR01\n",
         {},
         {.environment = {{"LC_ALL", "ru_RU.UTF-8"}, {"LANGUAGE", ""}}},
         2,
         {":2: «R01» — не идентификатор регистратора: повторяет строку 1\n"},
         {}},
    };
    for (const case_t& c : cases) {
        // The cases that need the locale are recognised by "1251" in their names, so renaming a
        // case can change whether it is skipped.
        const bool needs_cp1251 = std::string(c.name).find("1251") != std::string::npos;
        if (needs_cp1251 && !have_cp1251) {
            std::cout << c.name
                      << ": skipped, ru_RU.CP1251 is not generated here (./run.sh test "
                         "generates it)\n";
            // Leaves out just this case. GTEST_SKIP would end the whole test, together with the
            // cases that need no special locale.
            continue;
        }
        std::vector<std::string> args = c.options;
        // "write" as the last option is the command itself and gets its arguments here; every
        // other case gets a complete read command. The test for emptiness comes first because
        // back() needs an element.
        if (!args.empty() && args.back() == "write") {
            args.insert(args.end(), {"0", "--in", goods.string(), "--verify"});
        } else {
            args.insert(args.end(), {"read", "0", "--to", "3", "--out-dir", dir.path().string()});
        }
        const process_result r = cli(list(c.list), args, c.how);
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        for (const std::string& part : c.present) {
            EXPECT_TRUE(contains(r.err, part)) << c.name << " lacks " << part << ":\n" << r.err;
        }
        for (const std::string& part : c.absent) {
            EXPECT_FALSE(contains(r.err, part)) << c.name << " has " << part << ":\n" << r.err;
        }
    }
    // The two options contradict each other, which is a mistake in the command line: status 2, and
    // one message with nothing before or after it.
    const process_result both = cli(list("R01\n"), {"-q", "-v", "read", "0", "--out-dir", "x"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "kaltrix-cli: --quiet and --verbose do not go together\n");
}

// A report that cannot be written names the system's reason, before anything is connected.
TEST_F(cli_fleet_test, a_report_on_a_full_disk_names_the_reason) {
    // On Linux /dev/full can be opened, but every write to it fails with ENOSPC. Opening the
    // report is therefore not enough to find the problem; something has to be written before the
    // registers are connected.
    const process_result r = cli(
        list("R01\n"), {"--report", "/dev/full", "read", "0", "--out-dir", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kaltrix-cli: Невозможно открыть файл /dev/full (" +
                         std::string(std::strerror(ENOSPC)) + ")\n");
    EXPECT_TRUE(nothing_connected());
}

TEST(register_list, identifiers_one_a_line) {
    using cli::listed_register;
    const std::vector<listed_register> registers = cli::parse_register_list(
        "\xEF\xBB\xBF# office 3\r\n  12345 \r\n\r\n\t# spare\nКасса 1\n123456789\nlast", "l.txt",
        true);
    // Each entry has the name in UTF-8, the identifier in code page 1251 and the line. "Касса 1"
    // takes 12 bytes in UTF-8 but 7 in 1251, and passes; "123456789" is exactly at the limit of 9.
    EXPECT_EQ(registers, (std::vector<listed_register>{{"12345", "12345", 2},
                                                       {"Касса 1", cp("Касса 1"), 5},
                                                       {"123456789", "123456789", 6},
                                                       {"last", "last", 7}}));
    // A name with "/" is an identifier, only not the name of a file.
    EXPECT_EQ(cli::parse_register_list("a/b\n", "l.txt", false).at(0).identifier, "a/b");
    // With true as the last argument each identifier must also do as a file name, which rules out
    // the slash and the two names that mean a folder.
    for (const char* list : {"a/b\n", "..\n", ".\n"}) {
        EXPECT_THROW(cli::parse_register_list(list, "l.txt", true), cli::usage_error) << list;
    }
    // Refused even when no file is named after the register: 10 bytes, a control byte, invalid
    // UTF-8, a repeated name, two lists without any register, and a line of nothing but blanks. A
    // truly empty line is allowed, as the list above shows.
    for (const char* list :
         {"ABCDEFGHIJ", "a\x01z", "\xFF\xFE", "x\nx", "", "#\n\n", "a\n \t\r\nb"}) {
        EXPECT_THROW(cli::parse_register_list(list, "l.txt", false), cli::usage_error) << list;
    }
}

// The report's lines are CSV records: a field quoted when it needs it.
TEST(report_field, quoted_as_csv_has_it_when_needed) {
    // A comma, a quote, CR or LF each call for quotes; a semicolon does not, since it separates
    // nothing here. The empty text stays bare, because the comma after R01 already shows that the
    // field is there.
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"R01", "R01"},
        {"", ""},
        {"a, b", "\"a, b\""},
        {"say \"Стоп\"", "\"say \"\"Стоп\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"a; b", "a; b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_csv_record({"R01", c.text}), std::string("R01,") + c.field + "\r\n")
            << c.text;
    }
}

} // namespace
} // namespace kaltrix
