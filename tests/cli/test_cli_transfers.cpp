// kaltrix-cli read and write as a child process against the register simulator in this
// process: the bytes of the files, the records the register holds afterwards, and the same
// transfers run the grid window's way in this process for comparison.
#include "child_process.h"
#include "connect_rig.h"
#include "plain_files.h"
#include "register_files.h"

#include "app/client_state.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "editor/table_file_ops.h"
#include "gui/picture/qt_picture.h"
#include "link/connection.h"
#include "link/headless_link_display.h"
#include "link/tcp_channel.h"
#include "logo/headless_logo_view.h"
#include "logo/logo_transfer.h"
#include "logo/picture.h"
#include "recording_platform.h"
#include "sim_fixture.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/writing.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::process_options;
using test::process_result;

using test::files_in;
using test::read_plain;
using test::write_plain;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A loopback port on which nobody listens.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The grid window's way, in this process: connect, pick the table, type the interval, then
// "Прочитать из ЭККА" and "Сохранить", or "Открыть" and "Записать в ЭККА".
class window_way {
public:
    window_way(const test::sim_fixture& sim, const std::string& device)
        : display("127.0.0.1", device) {
        test::connect_to(sim, *state.socket, display, ui);
    }

    t& pick(int table_number, int from, int to, int first) {
        t& table = *state.tables.find_number(table_number);
        window.set_button_enabled(write_button, ShowTable(state.current_table, window, table));
        ctx.current_table = state.current_table;
        window.set_interval_texts(std::to_string(from), std::to_string(to), std::to_string(first));
        return table;
    }

    void read_and_save(int table_number, int from, int to, int first, const fs::path& chosen) {
        t& table = pick(table_number, from, to, first);
        run_transfer_sequence(
            window, ui, state.transfer.buffer.stop_requested, &table,
            [&](t& selected) { read_into_grid(ctx, selected, state.current_table); });
        given_file_dialog dialog(chosen);
        table_file_context files = file_context(dialog);
        ASSERT_EQ(SaveTableFile(files, table), file_result::done) << messages();
    }

    void open(t& table, int from, int to, int first, const fs::path& file) {
        window.set_interval_texts(std::to_string(from), std::to_string(to), std::to_string(first));
        given_file_dialog dialog(file);
        table_file_context files = file_context(dialog);
        ASSERT_EQ(OpenTableFile(files, table), file_result::done) << messages();
    }

    void open_and_write(int table_number, int from, int to, int first, const fs::path& file) {
        t& table = pick(table_number, from, to, first);
        open(table, from, to, first, file);
        run_transfer_sequence(window, ui, state.transfer.buffer.stop_requested, &table,
                              [&](t& selected) { write_table(ctx, selected); });
    }

    std::string messages() const {
        std::string all;
        for (const std::string& text : ui.texts_utf8()) {
            all += text + "\n";
        }
        return all;
    }

    test::recording_platform ui;
    headless_grid_view window;
    headless_link_display display;
    client_state state{std::make_unique<tcp_channel>()};
    transfer_context ctx{state.transfer, *state.socket, ui, window, display};

private:
    table_file_context file_context(file_dialog& dialog) {
        return {window, ui, dialog, state.transfer.buffer.stop_requested,
                [this](t& table) { return ShowTable(state.current_table, window, table); }};
    }
};

class cli_transfers_test : public ::testing::Test {
protected:
    static test::sim_fixture::options two_registers() {
        test::sim_fixture::options options;
        options.devices = {"TEST1", "TEST2"};
        return options;
    }
    test::sim_fixture sim{two_registers()};
    test::temp_dir dir;
    catalogue tables;

    // The command line with the simulator's address, device and port in front.
    process_result cli(std::vector<std::string> args, const process_options& options = {},
                       const std::string& device = "TEST1") {
        std::vector<std::string> all{"--server", "127.0.0.1", "--dev",
                                     device,     "--port",    std::to_string(sim.port())};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_process(KALTRIX_CLI_PATH, all, options);
    }

    // Records 1 ... count of table 0 on a device: every field filled, Cyrillic names in
    // code page 1251, record 4 left as the register has it when never written.
    void fill_goods(const std::string& device, int count) {
        for (int k = 1; k <= count; ++k) {
            if (k == 4) {
                continue;
            }
            const std::string n = std::to_string(k);
            sim.write_record(device, 0, k,
                             {n, cp("Хлеб «Дарницкий» №") + n, n + ".50", "1.000", "1", "2", "0",
                              "0", "1", "48200000" + n});
        }
    }

    // The file a read of register records first ... first + count - 1 of a table must give.
    std::string expected_file(const std::string& device, int table_number, int first, int count) {
        return test::expected_table_file(sim, *tables.find_number(table_number), device, first,
                                         count);
    }
};

TEST_F(cli_transfers_test, read_saves_exactly_what_the_register_holds_to_exactly_the_path) {
    fill_goods("TEST1", 30);
    const fs::path out = dir.path() / "goods.txt"; // no ".ART" forced
    const process_result r =
        cli({"read", "0", "--from", "3", "--to", "27", "--first", "2", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(contains(r.err, "records/s")) << "no progress bar without a terminal";
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.txt"});
    const std::string file = read_plain(out);
    // Grid rows 3 ... 27 hold register records 2 ... 26.
    EXPECT_EQ(file, expected_file("TEST1", 0, 2, 25));
    EXPECT_TRUE(contains(file, cp("Хлеб «Дарницкий» №2;"))) << "code page 1251 bytes as held";

    // The window's read and save of the same interval writes the same bytes.
    window_way window(sim, "TEST1");
    window.read_and_save(0, 3, 27, 2, dir.path() / "window.txt");
    EXPECT_EQ(read_plain(dir.path() / "window.ART"), file);
    // Opened again into a table that never held it, the same rows as the read stored.
    const t& read = *window.state.tables.find_number(0);
    catalogue other;
    t& reopened = *other.find_number(0);
    window.open(reopened, 3, 27, 2, dir.path() / "window.ART");
    EXPECT_EQ(reopened.rows().size(), 25u);
    for (int row = 3; row <= 27; ++row) {
        for (int c = 0; c < 10; ++c) {
            EXPECT_EQ(reopened.get_row(row - 1).get_cell(c), read.get_row(row - 1).get_cell(c))
                << "row " << row << ", column " << c;
        }
    }

    // Standard output gets the same bytes; the default interval is the whole table.
    const process_result to_stdout =
        cli({"read", "0", "--from", "3", "--to", "27", "--first", "2"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, file);
    const process_result whole = cli({"read", "3"}); // operators: 30 records
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, expected_file("TEST1", 3, 1, 30));
}

TEST_F(cli_transfers_test, failed_read_writes_no_file_and_keeps_an_old_one) {
    const fs::path out = dir.path() / "goods.ART";
    write_plain(out, "old;\r\n");
    struct case_t {
        const char* what;
        std::vector<std::string> args;
        std::string err;     // UTF-8: all of stderr, or for a read that ran one message of it
        bool lost = false;   // the server closes once the handshake is done
        int mid_answer = -1; // lost: the answers that came whole before the close instead
    };
    const std::vector<case_t> cases{
        // Refused before connecting: only the check's message, no "Ошибка данных!" of a read.
        {"interval beyond the table",
         {"read", "0", "--from", "1", "--to", "14001"},
         "Проверьте интервал кодирования!!!\n"},
        {"interval starting at 0",
         {"read", "0", "--from", "0"},
         "Проверьте интервал кодирования!!!\n"},
        {"first record too high",
         {"read", "0", "--from", "1", "--to", "10", "--first", "13992"},
         "Проверьте номер первой записи в ЭККА!!!\n"},
        {"connection lost",
         {"read", "0", "--to", "5"},
         "Ошибка! Потеряно соединение TCP/IP!",
         true},
        // By then lines for more than 100 KB went into the file that was to replace it.
        {"connection lost after 7000 records",
         {"read", "0"},
         "Ошибка! Потеряно соединение TCP/IP!",
         true,
         500},
    };
    for (const case_t& c : cases) {
        if (c.lost) {
            sim.set_faults("TEST1", c.mid_answer < 0
                                        ? sim::fault_settings{.close_after_frames = 0}
                                        : sim::fault_settings{.close_mid_answer = c.mid_answer});
        }
        const std::uint64_t connections = sim.server().connections_taken();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", out.string()});
        const process_result r = cli(args);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        if (c.lost) {
            EXPECT_TRUE(contains(r.err, c.err)) << c.what << ": " << r.err;
            EXPECT_TRUE(contains(r.err, "Ошибка данных!")) << c.what << ": " << r.err;
            EXPECT_EQ(sim.server().connections_taken(), connections + 1) << c.what;
        } else {
            EXPECT_EQ(r.err, test::program_lines(c.err)) << c.what;
            EXPECT_EQ(sim.server().connections_taken(), connections) << c.what << ": connected";
        }
        EXPECT_EQ(read_plain(out), "old;\r\n") << c.what;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.ART"}) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
}

// Where a read's file lands: through a link onto the file it names (the link stays), into a
// pipe as it stands, to standard output for "-", under a name as long as the folder takes;
// and "-" as write's --in and as --devices is standard input.
TEST_F(cli_transfers_test, outputs_through_links_pipes_and_dash) {
    fill_goods("TEST1", 3);
    const std::string expected = expected_file("TEST1", 0, 1, 3);
    const fs::path target = dir.path() / "goods.ART";
    const fs::path link = dir.path() / "link.ART";
    write_plain(target, "old;\r\n");
    fs::create_symlink("goods.ART", link);
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string long_name = std::string(244, 'g') + ".ART";
    struct case_t {
        const char* what;
        std::string out;
        fs::path lands; // empty: standard output
    };
    const std::vector<case_t> cases{
        {"a symbolic link", link.string(), target},
        {"a pipe", fifo.string(), fifo},
        {"-", "-", {}},
        {"a name of 248 bytes", long_name, dir.path() / long_name},
    };
    for (const case_t& c : cases) {
        std::string piped;
        std::thread reader;
        if (c.lands == fifo) {
            reader = std::thread([&] { piped = read_plain(fifo); });
        }
        const process_result r =
            cli({"read", "0", "--to", "3", "--out", c.out}, {.cwd = dir.path()});
        if (reader.joinable()) {
            reader.join();
        }
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        if (c.lands.empty()) {
            EXPECT_EQ(r.out, expected) << c.what;
        } else {
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_EQ(c.lands == fifo ? piped : read_plain(c.lands), expected) << c.what;
        }
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(dir.path() / "-")) << "no file named -";

    // "-" as the file a write sends and as the register list.
    const fs::path in = dir.path() / "in.ART";
    write_plain(in, expected);
    const process_result from_stdin = cli({"write", "0", "--in", "-"}, {.stdin_file = in}, "TEST2");
    ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(sim.read_record("TEST2", 0, k), sim.read_record("TEST1", 0, k)) << k;
    }
    const fs::path list = dir.path() / "list.txt";
    write_plain(list, "TEST2\n");
    const process_result listed =
        test::run_process(KALTRIX_CLI_PATH,
                          {"--server", "127.0.0.1", "--port", std::to_string(sim.port()),
                           "--devices", "-", "write", "0", "--in", in.string()},
                          {.stdin_file = list});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const process_result both =
        test::run_process(KALTRIX_CLI_PATH,
                          {"--server", "127.0.0.1", "--port", std::to_string(sim.port()),
                           "--devices", "-", "write", "0", "--in", "-"},
                          {.stdin_file = list});
    EXPECT_EQ(both.status, 2) << both.err;
}

// An output file that could not be written is refused before connecting; neither it nor
// anything beside it is created.
TEST_F(cli_transfers_test, read_into_a_path_that_cannot_be_written_is_refused_before_connecting) {
    fs::create_directory(dir.path() / "folder");
    const std::vector<std::pair<fs::path, int>> cases{
        {dir.path() / "no such folder" / "goods.ART", ENOENT}, {dir.path() / "folder", EISDIR}};
    for (const auto& [out, error] : cases) {
        const process_result r = cli({"read", "0", "--to", "3", "--out", out.string()});
        EXPECT_EQ(r.status, 1) << out << ": " << r.err;
        EXPECT_EQ(r.err, "kaltrix-cli: Невозможно открыть файл " + out.string() + " (" +
                             std::strerror(error) + ")\n")
            << out;
        EXPECT_EQ(r.out, "") << out;
        EXPECT_EQ(sim.server().connections_taken(), 0u) << out << ": connected";
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"folder"}) << out;
        EXPECT_TRUE(files_in(dir.path() / "folder").empty()) << out;
    }
}

TEST_F(cli_transfers_test, write_stores_what_the_window_would_store) {
    // Four lines from register record 5, the last without its closing ";" and one with LF
    // alone. Without --to the interval is the four records the file holds: rows 1 ... 4 go to
    // records 5 ... 8, and records 9 and 10 keep what the register held.
    const std::string file = "11;" + cp("Сыр «Російський»") + ";99.90;2.500;3;1;0;0;1;4820;\r\n" +
                             "12;a;b;c;d;e;f;g;h;i;\r\n" + "13;;;;;;;;;;\n" + "14;last";
    write_plain(dir.path() / "in.ART", file);
    for (const char* device : {"TEST1", "TEST2"}) {
        for (int k = 9; k <= 10; ++k) {
            sim.write_record(device, 0, k, {std::to_string(k), "kept"});
        }
    }

    const process_result r = cli(
        {"write", "0", "--in", (dir.path() / "in.ART").string(), "--from", "1", "--first", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(sim.read_record("TEST1", 0, 5),
              (std::vector<std::string>{"11", cp("Сыр «Російський»"), "99.90", "2.500", "3", "1",
                                        "0", "0", "1", "4820"}));
    EXPECT_EQ(sim.read_record("TEST1", 0, 6)[9], "i");
    EXPECT_EQ(sim.read_record("TEST1", 0, 8)[1], "last");
    for (int k = 9; k <= 10; ++k) {
        EXPECT_EQ(sim.read_record("TEST1", 0, k)[1], "kept") << "record " << k;
    }

    // The window's open and write of the same file and interval, into the second register.
    window_way window(sim, "TEST2");
    window.open_and_write(0, 1, 4, 5, dir.path() / "in.ART");
    EXPECT_TRUE(window.ui.messages().empty()) << window.messages();
    for (int k = 1; k <= 12; ++k) {
        EXPECT_EQ(sim.read_record("TEST1", 0, k), sim.read_record("TEST2", 0, k)) << "record " << k;
    }
    // And reading the records back gives the file in its saved form.
    const process_result back = cli({"read", "0", "--from", "1", "--to", "4", "--first", "5"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, expected_file("TEST1", 0, 5, 4));
}

// The file must hold a record for every row written: a short, empty or non-text file sends
// nothing, not a blank record. Without --to the interval is the records the file holds.
TEST_F(cli_transfers_test, write_sends_nothing_from_a_file_that_does_not_hold_the_interval) {
    // Five records of fields no register record holds yet.
    const auto record = [](int k) {
        const std::string n = std::to_string(k);
        return std::vector<std::string>{
            n, cp("Товар ") + n, n + ".25", "2.000", "1", "3", "0", "0", "1", "77" + n};
    };
    const auto lines = [&record](int count) {
        std::string text;
        for (int k = 1; k <= count; ++k) {
            for (const std::string& field : record(k)) {
                text += field + ";";
            }
            text += "\r\n";
        }
        return text;
    };
    std::string random_bytes(512, '\0');
    std::mt19937 random(12);
    std::generate(random_bytes.begin(), random_bytes.end(),
                  [&random] { return static_cast<char>(random() & 0xFF); });
    std::string with_nul = lines(5);
    with_nul.insert(with_nul.size() / 2, 1, '\0');

    struct file_case {
        const char* name;
        std::string bytes;
        int records; // -1: not a text file
    };
    const std::vector<file_case> files{
        {"empty.ART", "", 0},
        {"short.ART", lines(3), 3},
        {"random.ART", random_bytes, -1},
        {"ctrl-z.ART", "\x1a\x1a\x1a\x1a", 0},
        {"nul.ART", with_nul, -1},
        {"valid.ART", lines(5), 5},
    };
    fill_goods("TEST1", 30);
    std::vector<std::vector<std::string>> held;
    for (int k = 1; k <= 30; ++k) {
        held.push_back(sim.read_record("TEST1", 0, k));
    }

    for (const file_case& f : files) {
        const fs::path in = dir.path() / f.name;
        write_plain(in, f.bytes);
        for (const bool with_to : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (with_to ? " --to 5" : " without --to"));
            std::vector<std::string> args{"write", "0", "--in", in.string()};
            if (with_to) {
                args.insert(args.end(), {"--from", "1", "--to", "5"});
            }
            // How many records go out, and what stderr says otherwise.
            int written = 0;
            std::string message;
            if (f.records < 0) {
                message = "Файл не является текстовым файлом таблицы: " + in.string();
            } else if (with_to && f.records < 5) {
                message = "Записей в файле: " + std::to_string(f.records) +
                          ", а интервал кодирования требует: 5!";
            } else if (f.records == 0) {
                message = "В файле нет ни одной записи таблицы: " + in.string();
            } else {
                written = with_to ? 5 : f.records;
            }
            const std::uint64_t connections = sim.server().connections_taken();

            const process_result r = cli(args);
            EXPECT_EQ(r.status, written > 0 ? 0 : 1) << r.err;
            EXPECT_EQ(r.err, message.empty() ? "" : test::program_lines(message + "\n"));
            EXPECT_EQ(sim.server().connections_taken(), connections + (written > 0 ? 1 : 0));
            for (int k = 1; k <= 30; ++k) {
                const auto index = static_cast<std::size_t>(k - 1);
                EXPECT_EQ(sim.read_record("TEST1", 0, k), k <= written ? record(k) : held[index])
                    << "record " << k;
                // Back as it was for the next case.
                sim.write_record("TEST1", 0, k, held[index]);
            }
        }
    }
}

// Every one is found before connecting, so nothing reaches the relay.
TEST_F(cli_transfers_test, write_failures_exit_with_status_1) {
    write_plain(dir.path() / "in.txt", "1;2;3;4;\r\n"); // two records of table 3's three cells
    const std::string in = (dir.path() / "in.txt").string();
    struct case_t {
        const char* what;
        std::vector<std::string> args;
        std::string message; // UTF-8
    };
    const std::vector<case_t> cases{
        {"read-only table",
         {"write", "36", "--in", in, "--to", "1"},
         "Таблица только для чтения!!!"},
        {"file missing",
         {"write", "3", "--in", (dir.path() / "none.txt").string()},
         "Невозможно открыть файл " + (dir.path() / "none.txt").string() +
             " (No such file or directory)"},
        {"interval beyond the table",
         {"write", "3", "--in", in, "--to", "31"},
         "Проверьте интервал кодирования!!!"},
        {"interval starting at 0",
         {"write", "3", "--in", in, "--from", "0", "--to", "1"},
         "Проверьте интервал кодирования!!!"},
        {"the file's records from row 30 beyond the table",
         {"write", "3", "--in", in, "--from", "30"},
         "Проверьте интервал кодирования!!!"},
        {"the file's records from register record 30 beyond the table",
         {"write", "3", "--in", in, "--first", "30"},
         "Проверьте номер первой записи в ЭККА!!!"},
    };
    for (const case_t& c : cases) {
        const process_result r = cli(c.args);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, test::program_lines(c.message + "\n")) << c.what;
    }
    EXPECT_EQ(sim.server().connections_taken(), 0u);
    EXPECT_EQ(sim.read_record("TEST1", 36, 1), sim.read_record("TEST2", 36, 1))
        << "nothing written";
}

TEST_F(cli_transfers_test, bad_command_lines_exit_with_status_2_before_connecting) {
    const std::vector<std::vector<std::string>> cases{
        {"read", "999"},
        {"read"},
        {"read", "0", "--from", "x"},
        {"read", "0", "--port", "0"},
        {"read", "0", "--outfile", "x"},
        {"write", "0"},
        {"write", "-5", "--in", "x"},
        {"--verbose=1", "read", "0"},
        {"read", "0", "--verbose=yes"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args) {
            shown += "[" + a + "]";
        }
        const process_result r = cli(args);
        EXPECT_EQ(r.status, 2) << shown << ": " << r.err;
        EXPECT_EQ(r.err.rfind("kaltrix-cli: ", 0), 0u) << shown << ": " << r.err;
        EXPECT_EQ(sim.server().connections_taken(), 0u) << shown << ": no connection made";
    }
    EXPECT_TRUE(contains(cli({"read", "999"}).err, "no table 999"));
}

// Nine bytes are all the identifier message carries: a longer identifier would name another
// register, so it is refused before anything is connected, from the command line (status 2)
// and from Kaltrix.ini (status 1), the message naming its length.
TEST_F(cli_transfers_test, identifiers_longer_than_nine_bytes_are_refused_before_connecting) {
    struct identifier_case {
        const char* name;
        std::vector<std::string> args;
        std::string ini; // Kaltrix.ini of the current folder; empty: none
        int status;
        std::string told;
    };
    const std::string port = std::to_string(sim.port());
    const std::vector<identifier_case> cases{
        {"--dev of ten bytes",
         {"--server", "127.0.0.1", "--port", port, "--dev", "ABCDEFGHIJ", "read", "0"},
         "",
         2,
         "--dev 'ABCDEFGHIJ': Идентификатор ЭККА слишком длинный: 10 байт, допускается не "
         "более 9!"},
        {"--dev of ten bytes in code page 1251",
         {"--server", "127.0.0.1", "--port", port, "--dev", "КАСА-00001", "read", "0"},
         "",
         2,
         "Идентификатор ЭККА слишком длинный: 10 байт"},
        {"ID_DEV of Kaltrix.ini",
         {"--port", port, "read", "0"},
         "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=ABCDEFGHI-LONGER\r\n",
         1,
         "ID_DEV 'ABCDEFGHI-LONG': Идентификатор ЭККА слишком длинный: 14 байт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path cwd = dir.path() / c.name;
        fs::create_directory(cwd);
        if (!c.ini.empty()) {
            write_plain(cwd / "Kaltrix.ini", c.ini);
        }
        const process_result r = test::run_process(KALTRIX_CLI_PATH, c.args, {.cwd = cwd});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.told)) << r.err;
        EXPECT_EQ(sim.server().connections_taken(), 0u) << "no connection made";
    }
    // Nine bytes go out whole.
    sim.write_record("TEST1", 3, 1, {"7", "a", "1"});
    test::sim_fixture::options nine;
    nine.devices = {"ABCDEFGHI"};
    test::sim_fixture other(nine);
    other.write_record("ABCDEFGHI", 3, 1, {"7", "a", "1"});
    const process_result r = test::run_process(
        KALTRIX_CLI_PATH, {"--server", "127.0.0.1", "--port", std::to_string(other.port()), "--dev",
                           "ABCDEFGHI", "read", "3", "--to", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "7;a;1;\r\n");
}

// The most read requests the trace shows sent one after the other without a byte received
// between them: how many were out at once.
std::size_t most_sent_in_a_row(const std::string& trace) {
    std::size_t most = 0;
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < trace.size()) {
        const std::size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab + 1 >= line.size()) {
            continue;
        }
        const char direction = line[tab + 1];
        if (direction == '>' && contains(line, "\tR0;")) {
            most = std::max(most, ++run);
        } else if (direction == '<') {
            run = 0;
        }
    }
    return most;
}

// --read-ahead K, else ReadAhead of Kaltrix.ini: up to K requests out at once, and the same
// file as one request at a time.
TEST_F(cli_transfers_test, read_ahead_keeps_requests_in_flight_and_reads_the_same_file) {
    fill_goods("TEST1", 200);
    const std::string expected = expected_file("TEST1", 0, 1, 200);
    // A register that takes its time, so that requests queue up behind each other.
    sim.set_faults("TEST1", {.answer_delay_ms = 1});
    struct ahead_case {
        const char* name;
        std::vector<std::string> options;
        const char* ini; // [Communication] lines; nullptr: no file given
        std::size_t in_flight;
    };
    const std::vector<ahead_case> cases{
        {"one at a time", {}, nullptr, 1},
        {"--read-ahead 4", {"--read-ahead", "4"}, nullptr, 4},
        {"--read-ahead 8", {"--read-ahead=8"}, nullptr, 8},
        {"ReadAhead=4", {}, "ReadAhead=4\r\n", 4},
        {"the option wins", {"--read-ahead", "2"}, "ReadAhead=4\r\n", 2},
        {"ReadAhead out of range", {}, "ReadAhead=12\r\n", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path trace = dir.path() / ("trace" + std::to_string(++n) + ".txt");
        std::vector<std::string> args{"--trace", trace.string()};
        if (c.ini != nullptr) {
            const fs::path ini = dir.path() / ("ini" + std::to_string(n) + ".ini");
            write_plain(ini, std::string("[Communication]\r\n") + c.ini);
            args.insert(args.end(), {"--config", ini.string()});
        }
        args.insert(args.end(), {"read", "0", "--to", "200"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        const process_result r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(most_sent_in_a_row(read_plain(trace)), c.in_flight);
    }
    const std::size_t connections = sim.server().connections_taken();
    for (const char* k : {"0", "9", "x", ""}) {
        const process_result r = cli({"read", "0", "--read-ahead", k});
        EXPECT_EQ(r.status, 2) << k << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "--read-ahead")) << r.err;
    }
    EXPECT_EQ(sim.server().connections_taken(), connections) << "none for a refused --read-ahead";
}

// Ctrl-C during a logo read: one message saying how far it got, never "Успешно!", no file.
TEST_F(cli_transfers_test, ctrl_c_stops_the_logo_read_without_success) {
    test::sim_fixture::options sample;
    sample.sample = true;
    sample.devices = {"DEMO1"};
    test::sim_fixture demo(sample);
    demo.set_faults("DEMO1", {.answer_delay_ms = 150});
    const fs::path out = dir.path() / "logo.BMP";
    bool sent = false;
    process_options options;
    options.on_err = [&sent](pid_t pid, const std::string& err) {
        if (!sent && contains(err, "Успешно!")) { // the connection, with --verbose
            sent = true;
            ::kill(pid, SIGINT);
        }
    };
    const process_result r =
        test::run_process(KALTRIX_CLI_PATH,
                          {"--server", "127.0.0.1", "--port", std::to_string(demo.port()), "--dev",
                           "DEMO1", "--verbose", "logo-read", "--out", out.string()},
                          options);
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.status, 130) << r.err; // stopped by Ctrl-C
    // "Успешно!" once: the connection's.
    EXPECT_EQ(r.err.find("Успешно!"), r.err.rfind("Успешно!")) << r.err;
    EXPECT_TRUE(contains(r.err, "kaltrix-cli: Операция прервана. Прочитано записей логотипа: "))
        << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(cli_transfers_test, unreachable_server_or_unknown_register_exit_with_status_1) {
    const fs::path out = dir.path() / "x.txt";
    const std::string port = std::to_string(closed_port());
    process_result r =
        test::run_process(KALTRIX_CLI_PATH, {"--server", "127.0.0.1", "--dev", "TEST1", "--port",
                                             port, "read", "0", "--out", out.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    // The window's words, then the host, the port and the system's reason.
    EXPECT_EQ(r.err,
              "kaltrix-cli: Невозможно подключиться к IP-адресу\nkaltrix-cli: cannot connect to "
              "127.0.0.1:" +
                  port + ": Connection refused\n");
    EXPECT_FALSE(fs::exists(out));

    r = cli({"read", "0", "--out", out.string()}, {}, "NOPE");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "kaltrix-cli: Сервер не нашел регистратор с искомым ID_DEV!\n");
    EXPECT_FALSE(fs::exists(out));
}

// The picture module is loaded from the program's own folder only: a program copied away
// from it says so before it connects, and a table command still works without it, as it
// never loads Qt.
TEST_F(cli_transfers_test, logo_commands_without_the_picture_module_fail_before_connecting) {
    const fs::path alone = dir.path() / "alone";
    fs::create_directories(alone);
    const fs::path program = alone / "kaltrix-cli";
    fs::copy_file(KALTRIX_CLI_PATH, program);
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    // Where a planted module would be found if the current folder counted.
    fs::copy_file(fs::path(KALTRIX_CLI_PATH).parent_path() / "kaltrix-picture.so",
                  dir.path() / "kaltrix-picture.so");
    const std::vector<std::string> link{"--server", "127.0.0.1", "--dev",
                                        "TEST1",    "--port",    std::to_string(sim.port())};
    const fs::path picture = dir.path() / "logo.bmp";
    write_plain(picture, "not a picture");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"logo-read", "--out", (dir.path() / "read.bmp").string()},
          std::vector<std::string>{"logo-write", "--in", picture.string()}}) {
        std::vector<std::string> args = link;
        args.insert(args.end(), command.begin(), command.end());
        const process_result r = test::run_process(program.string(), args, {.cwd = dir.path()});
        EXPECT_EQ(r.status, 1) << command[0];
        EXPECT_EQ(r.err.rfind("kaltrix-cli: cannot load the picture codec: no kaltrix-picture.so"
                              " in " +
                                  alone.string(),
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(sim.server().connections_taken(), 0u) << command[0] << ": connected";
    }
    EXPECT_FALSE(fs::exists(dir.path() / "read.bmp"));

    fill_goods("TEST1", 3);
    std::vector<std::string> args = link;
    args.insert(args.end(), {"read", "0", "--to", "3"});
    const process_result r = test::run_process(program.string(), args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_file("TEST1", 0, 1, 3));
}

// A quiet run says nothing on success; --verbose, before the command or after it, also tells
// the connection made.
TEST_F(cli_transfers_test, connection_success_is_told_only_with_verbose) {
    fill_goods("TEST1", 3);
    const fs::path in = dir.path() / "in.ART";
    write_plain(in, expected_file("TEST1", 0, 1, 3));
    struct case_t {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<case_t> cases{
        {{"read", "0", "--to", "3"}, ""},
        {{"--verbose", "read", "0", "--to", "3"}, "Успешно!\n"},
        {{"read", "0", "--to", "3", "--verbose"}, "Успешно!\n"},
        {{"write", "0", "--in", in.string(), "--to", "3"}, ""},
        {{"--verbose", "write", "0", "--in", in.string(), "--to", "3"}, "Успешно!\n"},
    };
    for (const case_t& c : cases) {
        const std::string shown = c.args[0] + " " + c.args[1];
        const std::uint64_t connections = sim.server().connections_taken();
        const process_result r = cli(c.args);
        EXPECT_EQ(r.status, 0) << shown << ": " << r.err;
        EXPECT_EQ(r.err, test::program_lines(c.err)) << shown;
        EXPECT_EQ(sim.server().connections_taken(), connections + 1) << shown;
    }
}

TEST_F(cli_transfers_test, server_and_identifier_come_from_kaltrix_ini_of_the_current_folder) {
    fill_goods("TEST2", 3);
    // Read as the main window reads it: section and key names in any case, blanks and quotes
    // around the value dropped.
    write_plain(dir.path() / "Kaltrix.ini",
                "[communication]\r\n serverip = 127.0.0.1 \r\nID_DEV=\"TEST2\"\r\n");
    const std::string port = std::to_string(sim.port());
    process_result r = test::run_process(
        KALTRIX_CLI_PATH, {"--port", port, "read", "0", "--to", "3", "--out", "g.txt"},
        {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_plain(dir.path() / "g.txt"), expected_file("TEST2", 0, 1, 3));

    // An option wins over the file, before the command or after it, in either form.
    r = test::run_process(KALTRIX_CLI_PATH,
                          {"--port=" + port, "read", "0", "--dev=TEST1", "--to", "1"},
                          {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_file("TEST1", 0, 1, 1));
}

// Which settings file the command line reads, by the window's rules: --config FILE, else
// KALTRIX_CONFIG, else a
// Kaltrix.ini of the starting folder, else $XDG_CONFIG_HOME/kaltrix/Kaltrix.ini, made with its
// defaults when missing; one that cannot be made is told, and the command goes on without it.
TEST_F(cli_transfers_test, the_settings_file_is_found_as_the_window_finds_it) {
    fill_goods("TEST2", 1);
    const std::string port = std::to_string(sim.port());
    const std::string good = "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=TEST2\r\n";
    const std::string wrong = "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=NOSUCH\r\n";
    struct case_t {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files; // under the case's folder
        const char* option;                                     // --config, or nullptr
        const char* variable;                                   // KALTRIX_CONFIG, or nullptr
        const char* xdg;                                        // XDG_CONFIG_HOME, under it
        int status;
        const char* err;  // all of stderr on success, how it starts otherwise
        const char* made; // a file made with the defaults, or nullptr
    };
    const case_t cases[] = {
        {"the option wins, from the starting folder",
         {{"start/Kaltrix.ini", wrong}, {"mine.ini", wrong}, {"start/opt.ini", good}},
         "opt.ini",
         "mine.ini",
         "cfg",
         0,
         "",
         nullptr},
        {"the variable",
         {{"start/Kaltrix.ini", wrong}, {"mine.ini", good}},
         nullptr,
         "mine.ini",
         "cfg",
         0,
         "",
         nullptr},
        {"Kaltrix.ini of the starting folder",
         {{"start/Kaltrix.ini", good}, {"cfg/kaltrix/Kaltrix.ini", wrong}},
         nullptr,
         nullptr,
         "cfg",
         0,
         "",
         nullptr},
        {"none there: the user's configuration",
         {{"cfg/kaltrix/Kaltrix.ini", good}},
         nullptr,
         nullptr,
         "cfg",
         0,
         "",
         nullptr},
        {"none at all: made with the defaults",
         {},
         nullptr,
         nullptr,
         "cfg",
         1,
         "kaltrix-cli: Сервер не нашел регистратор с искомым ID_DEV!\n",
         "cfg/kaltrix/Kaltrix.ini"},
        {"cannot be made",
         {{"plain", "x"}},
         nullptr,
         nullptr,
         "plain",
         1,
         "kaltrix-cli: Невозможно записать файл настроек @/plain/kaltrix/Kaltrix.ini: настройки не "
         "будут "
         "сохранены.\nkaltrix-cli: Невозможно подключиться к IP-адресу\n",
         nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const test::temp_dir home;
        fs::create_directories(home.path() / "start");
        for (const auto& [name, text] : c.files) {
            fs::create_directories((home.path() / name).parent_path());
            write_plain(home.path() / name, text);
        }
        test::process_options options{.cwd = home.path() / "start"};
        options.environment = {
            {"KALTRIX_CONFIG", c.variable != nullptr ? (home.path() / c.variable).string() : ""},
            {"XDG_CONFIG_HOME", (home.path() / c.xdg).string()}};
        std::vector<std::string> args{"--port", port, "read", "0", "--to", "1"};
        if (c.option != nullptr) {
            args.insert(args.begin(), {"--config", c.option});
        }
        const process_result r = test::run_process(KALTRIX_CLI_PATH, args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string err = c.err;
        if (const auto at = err.find('@'); at != std::string::npos) {
            err.replace(at, 1, home.path().string());
        }
        if (c.status == 0) {
            EXPECT_EQ(r.err, err);
        } else {
            EXPECT_TRUE(r.err.starts_with(err)) << r.err;
        }
        if (c.status == 0) {
            EXPECT_EQ(r.out, expected_file("TEST2", 0, 1, 1));
        }
        if (c.made != nullptr) {
            const std::string made = read_plain(home.path() / c.made);
            EXPECT_TRUE(made.starts_with("[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=\r\n"))
                << made;
        }
        // The starting folder gets nothing but what it had.
        EXPECT_EQ(fs::exists(home.path() / "start" / "Kaltrix.ini"),
                  !c.files.empty() && std::string(c.files[0].first) == "start/Kaltrix.ini");
    }
}

// A save that runs into the file-size limit: a failed save like any other, not a process
// ended by SIGXFSZ. The old file stays, no temporary file is left, the message is shown.
TEST_F(cli_transfers_test, save_beyond_the_file_size_limit_fails_and_keeps_the_old_file) {
    test::sim_fixture::options sample;
    sample.devices = {"SAMPLE"};
    sample.sample = true;
    test::sim_fixture sample_sim{sample};
    struct case_t {
        const char* what;
        std::vector<std::string> args;
        const char* file;
    };
    // Both outputs take a few KB: 40 goods as text, the 384 x 96 logo as a BMP.
    const std::vector<case_t> cases{
        {"table read", {"read", "0", "--to", "40"}, "goods.ART"},
        {"logo read", {"logo-read"}, "logo.BMP"},
    };
    constexpr rlim_t limit = 1024;
    for (const case_t& c : cases) {
        const fs::path out = dir.path() / c.file;
        const std::string old = "old;\r\n";
        write_plain(out, old);
        std::vector<std::string> args{"--server", "127.0.0.1", "--dev",
                                      "SAMPLE",   "--port",    std::to_string(sample_sim.port())};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--out", out.string()});
        const process_result r =
            test::run_process(KALTRIX_CLI_PATH, args, {.file_size_limit = limit});
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_TRUE(
            contains(r.err, "Невозможно открыть файл " + out.string() + " (File too large)"))
            << c.what << ": " << r.err;
        EXPECT_EQ(read_plain(out), old) << c.what;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{c.file}) << c.what;
        fs::remove(out);

        // Without the limit the same command saves.
        const process_result whole = test::run_process(KALTRIX_CLI_PATH, args);
        EXPECT_EQ(whole.status, 0) << c.what << ": " << whole.err;
        EXPECT_GT(fs::file_size(out), limit) << c.what;
        fs::remove(out);
    }
}

// Kaltrix.ini saved by an editor that puts a UTF-8 byte order mark before its first line.
TEST_F(cli_transfers_test, kaltrix_ini_with_a_byte_order_mark_gives_its_identifier) {
    fill_goods("TEST2", 2);
    const std::string ini = "\xEF\xBB\xBF[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=TEST2\r\n";
    write_plain(dir.path() / "Kaltrix.ini", ini);
    const process_result r = test::run_process(
        KALTRIX_CLI_PATH, {"--port", std::to_string(sim.port()), "read", "0", "--to", "2"},
        {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_file("TEST2", 0, 1, 2));
    EXPECT_EQ(read_plain(dir.path() / "Kaltrix.ini"), ini);
}

TEST_F(cli_transfers_test, ctrl_c_stops_the_read_and_writes_no_file) {
    fill_goods("TEST1", 20);
    sim.set_faults("TEST1", {.answer_delay_ms = 150});
    const fs::path out = dir.path() / "goods.ART";
    write_plain(out, "old;\r\n");
    bool sent = false;
    process_options options;
    options.on_err = [&sent](pid_t pid, const std::string& err) {
        // Once connected, the read is under way.
        if (!sent && contains(err, "Успешно!")) {
            sent = true;
            ::kill(pid, SIGINT);
        }
    };
    const process_result r =
        cli({"--verbose", "read", "0", "--to", "300", "--out", out.string()}, options);
    EXPECT_TRUE(sent);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(contains(r.err, "kaltrix-cli: Операция прервана")) << r.err;
    EXPECT_EQ(read_plain(out), "old;\r\n");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.ART"});
}

TEST_F(cli_transfers_test, ctrl_c_while_a_silent_register_is_awaited_ends_the_write_at_once) {
    const fs::path in = dir.path() / "operators.txt";
    write_plain(in, "77;a;1;\r\n78;b;2;\r\n79;c;3;\r\n");
    // The register takes the first record and never answers it.
    sim.set_faults("TEST1", {.answer_delay_ms = 60 * 60 * 1000});
    bool sent = false;
    std::chrono::steady_clock::time_point interrupted;
    process_options options;
    options.on_err = [&](pid_t pid, const std::string& err) {
        if (sent || !contains(err, "Успешно!")) {
            return;
        }
        // Once the register holds the first record, its answer is being awaited.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sim.read_record("TEST1", 3, 1).at(0) != "77" &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sent = true;
        interrupted = std::chrono::steady_clock::now();
        ::kill(pid, SIGINT);
    };
    const process_result r =
        cli({"--verbose", "write", "3", "--in", in.string(), "--to", "3"}, options);
    ASSERT_TRUE(sent);
    // Not the minute that the record's waits would take.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(2));
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(contains(r.err, "kaltrix-cli: record 1 was not confirmed by the register\n"))
        << r.err;
    // One message for the stop, saying how many records the register confirmed.
    EXPECT_TRUE(contains(r.err, "kaltrix-cli: Операция прервана. Подтверждено записей: 0 из 3.\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "Не подтверждено записей")) << r.err;
    EXPECT_EQ(sim.read_record("TEST1", 3, 1).at(0), "77");
    EXPECT_EQ(sim.read_record("TEST1", 3, 2), sim.read_record("TEST2", 3, 2)) << "never sent";
}

TEST_F(cli_transfers_test, progress_bar_on_a_terminal) {
    fill_goods("TEST1", 60);
    sim.set_faults("TEST1", {.answer_delay_ms = 120});
    const process_result r =
        cli({"read", "0", "--to", "60", "--out", (dir.path() / "g").string()},
            {.stderr_terminal = true, .environment = {{"TERM", "xterm"}, {"NO_COLOR", ""}}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "\r[")) << r.err;
    EXPECT_TRUE(contains(r.err, " 60/60 records, ")) << r.err;
    EXPECT_TRUE(contains(r.err, " records/s")) << r.err;
    EXPECT_EQ(read_plain(dir.path() / "g"), expected_file("TEST1", 0, 1, 60));
}

// A 200 x 50 picture of 10-dot squares, black where (x / 10 + y / 10) is even, in colours
// that print as black (dark blue, lightness 76) and as white (pale cyan, 237).
QImage checker_picture() {
    QImage picture(200, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 200; ++x) {
            const bool black = (x / 10 + y / 10) % 2 == 0;
            picture.setPixel(x, y, black ? qRgb(0x20, 0x40, 0xFF) : qRgb(0xC3, 0xFF, 0xFF));
        }
    }
    return picture;
}

// The picture as Qt's writer stores it in a format (a 24-bit BMP for "BMP").
std::string picture_file(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&out, format)) << format;
    return bytes.toStdString();
}

TEST_F(cli_transfers_test, logo_write_then_read_against_the_window_way) {
    const fs::path in = dir.path() / "logo.bmp";
    write_plain(in, picture_file(checker_picture(), "BMP"));
    sim.write_record("TEST1", 5, 1, {"0", "0", "0", "1", "2"});
    sim.write_record("TEST2", 5, 1, {"0", "0", "0", "1", "2"});

    // X 201 is sent as 208: rows of 208 dots, 201 ... 207 white.
    const process_result r = cli({"logo-write", "--in", in.string(), "--width", "201"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> receipt = sim.read_record("TEST1", 5, 1);
    ASSERT_GE(receipt.size(), 5u);
    EXPECT_EQ(
        (std::vector<std::string>{receipt[0], receipt[1], receipt[2], receipt[3], receipt[4]}),
        (std::vector<std::string>{"1", "208", "50", "1", "2"}));

    // The logo window's load and write of the same picture into the second register.
    {
        window_way way(sim, "TEST2");
        headless_logo_view window;
        logo_dots dots(200, 50);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 200; ++x) {
                dots.set(x, y, (x / 10 + y / 10) % 2 == 0);
            }
        }
        window.set_picture(dots);
        window.set_size_texts("201", "50");
        way.pick(logo_table_number, 1, 1, 1);
        logo_context ctx = make_logo_context(way.state, way.ctx, window);
        ASSERT_EQ(write_logo(ctx), logo_end::completed) << way.messages();
    }
    EXPECT_EQ(sim.read_record("TEST1", 5, 1), sim.read_record("TEST2", 5, 1));
    for (int k = 1; k <= logo_record_count(208, 50) + 1; ++k) {
        EXPECT_EQ(sim.read_record("TEST1", 136, k), sim.read_record("TEST2", 136, k))
            << "record " << k;
    }

    // Read back into a BMP file: 208 x 50 dots, the squares, the added columns white.
    const fs::path out = dir.path() / "back.txt"; // no ".BMP" forced
    const process_result back = cli({"logo-read", "--out", out.string()});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(contains(back.err, "Успешно!"));
    const std::string file = read_plain(out);
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file[28], 1) << "bits a dot";
    const auto picture = qt_picture().decode(file);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 208);
    ASSERT_EQ(picture->height, 50);
    int wrong = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 208; ++x) {
            const bool black = x < 200 && (x / 10 + y / 10) % 2 == 0;
            wrong += picture->at(x, y) != (black ? 0x000000u : 0xFFFFFFu);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"back.txt", "logo.bmp"}));

    const process_result to_stdout = cli({"logo-read"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, read_plain(out));

    // Not printed, and the size of the picture when none is given.
    const process_result quiet = cli({"logo-write", "--in", in.string(), "--no-print"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(sim.read_record("TEST1", 5, 1)[0], "0");
    EXPECT_EQ(sim.read_record("TEST1", 5, 1)[1], "200");
}

// A picture larger than the logo: refused before connecting, naming both sizes, unless --fit
// scales it into the logo or --crop takes its top-left part; a small picture needs neither.
TEST_F(cli_transfers_test, logo_write_of_a_large_picture_asks_for_fit_or_crop) {
    QImage large(800, 200, QImage::Format_RGB32);
    large.fill(Qt::white);
    for (int y = 0; y < 200; ++y) {
        for (int x = 400; x < 800; ++x) {
            large.setPixel(x, y, qRgb(0, 0, 0)); // the right half black
        }
    }
    const fs::path big = dir.path() / "big.png";
    const fs::path small = dir.path() / "small.png";
    write_plain(big, picture_file(large, "PNG"));
    write_plain(small, picture_file(checker_picture(), "PNG"));
    struct case_t {
        const char* what;
        fs::path in;
        std::vector<std::string> options;
        int status;
        std::string width, height; // the receipt parameters written; empty: nothing written
        const char* err;           // a part of stderr; nullptr: empty
    };
    const std::vector<case_t> cases{
        {"large, neither",
         big,
         {},
         1,
         "",
         "",
         "Рисунок 800 x 200 больше логотипа 384 x 96: --fit уменьшит его, сохранив пропорции, "
         "--crop запишет его левую верхнюю часть\n"},
        {"large, --fit", big, {"--fit"}, 0, "384", "96", nullptr},
        {"large, --crop",
         big,
         {"--crop"},
         0,
         "384",
         "96",
         "Рисунок 800 x 200 больше логотипа: будет записана его левая верхняя часть 384 x 96.\n"},
        {"small, neither", small, {}, 0, "200", "50", nullptr},
        {"small, --fit", small, {"--fit"}, 0, "200", "50", nullptr},
        {"both", big, {"--fit", "--crop"}, 2, "", "", "--fit and --crop do not go together"},
    };
    for (const case_t& c : cases) {
        sim.write_record("TEST1", 5, 1, {"0", "0", "0", "1", "2"});
        const std::size_t connections = sim.server().connections_taken();
        std::vector<std::string> args{"logo-write", "--in", c.in.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const process_result r = cli(args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        if (c.err == nullptr) {
            EXPECT_EQ(r.err, "") << c.what;
        } else {
            EXPECT_TRUE(contains(r.err, c.err)) << c.what << ": " << r.err;
        }
        const std::vector<std::string> receipt = sim.read_record("TEST1", 5, 1);
        ASSERT_GE(receipt.size(), 3u) << c.what;
        if (c.width.empty()) {
            EXPECT_EQ(sim.server().connections_taken(), connections) << c.what << ": connected";
            EXPECT_EQ(receipt[1], "0") << c.what;
        } else {
            EXPECT_EQ(receipt[1], c.width) << c.what;
            EXPECT_EQ(receipt[2], c.height) << c.what;
        }
    }
    // Record 2 holds dots 192 ... 383 of the first row: fitted, the picture's black right
    // half; cropped, the top-left part is all white.
    cli({"logo-write", "--in", big.string(), "--fit"});
    EXPECT_EQ(sim.read_record("TEST1", 136, 1).back(), "0");
    EXPECT_EQ(sim.read_record("TEST1", 136, 2).back(), "255");
    cli({"logo-write", "--in", big.string(), "--crop"});
    EXPECT_EQ(sim.read_record("TEST1", 136, 2).back(), "0");
}

// Every format Qt reads: a PNG goes into the register as the same picture in a BMP does.
TEST_F(cli_transfers_test, logo_write_takes_a_png) {
    const fs::path png = dir.path() / "logo.png";
    const fs::path bmp = dir.path() / "logo.bmp";
    write_plain(png, picture_file(checker_picture(), "PNG"));
    write_plain(bmp, picture_file(checker_picture(), "BMP"));
    sim.write_record("TEST1", 5, 1, {"0", "0", "0", "1", "2"});
    sim.write_record("TEST2", 5, 1, {"0", "0", "0", "1", "2"});

    const process_result from_png = cli({"logo-write", "--in", png.string()}, {}, "TEST1");
    ASSERT_EQ(from_png.status, 0) << from_png.err;
    const process_result from_bmp = cli({"logo-write", "--in", bmp.string()}, {}, "TEST2");
    ASSERT_EQ(from_bmp.status, 0) << from_bmp.err;

    const std::vector<std::string> receipt = sim.read_record("TEST1", 5, 1);
    ASSERT_GE(receipt.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{receipt[0], receipt[1], receipt[2]}),
              (std::vector<std::string>{"1", "200", "50"}));
    EXPECT_EQ(receipt, sim.read_record("TEST2", 5, 1));
    // Record 1: the first 192 dots of row 0, squares of 10 from black.
    const std::vector<std::string> first = sim.read_record("TEST1", 136, 1);
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(first[0], "255");                      // dots 0 ... 7 black
    EXPECT_EQ(first[1], std::to_string(0b11000000)); // dots 8, 9 black, 10 ... 15 white
    for (int k = 1; k <= logo_record_count(200, 50); ++k) {
        EXPECT_EQ(sim.read_record("TEST1", 136, k), sim.read_record("TEST2", 136, k))
            << "record " << k;
    }
}

// The logo's dots as the register holds them in table 136, dot by dot, for a 384 x 96 logo.
std::vector<bool> register_dots(const test::sim_fixture& sim, const std::string& device) {
    std::vector<bool> dots;
    for (int k = 1; k <= logo_record_count(384, 96); ++k) {
        for (const std::string& value : sim.read_record(device, logo_table_number, k)) {
            const int byte = std::stoi(value);
            for (int bit = 7; bit >= 0; --bit) {
                dots.push_back(((byte >> bit) & 1) != 0);
            }
        }
    }
    return dots;
}

// A 384 x 96 grey ramp in a PNG, black at the left to white at the right, written by each
// rule: plain, the dots are exactly the columns darker than 50 %; with --dither, the core's
// dithered dots, which print in each band of 48 columns about as much as the band is dark.
TEST_F(cli_transfers_test, logo_write_of_a_grey_ramp_by_each_rule) {
    const auto level = [](int x) { return (x * 255 + 191) / 383; };
    QImage ramp(384, 96, QImage::Format_RGB32);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 384; ++x) {
            ramp.setPixel(x, y, qRgb(level(x), level(x), level(x)));
        }
    }
    const fs::path in = dir.path() / "ramp.png";
    write_plain(in, picture_file(ramp, "PNG"));
    const auto decoded = qt_picture().decode(read_plain(in));
    ASSERT_TRUE(decoded.has_value());
    const logo_dots dithered = dots_of_picture(*decoded, picture_rule::dither);

    const struct {
        const char* device;
        std::vector<std::string> extra;
        std::function<bool(int x, int y)> printed;
    } cases[] = {
        {"TEST1", {}, [&](int x, int) { return level(x) < 128; }},
        {"TEST2", {"--dither"}, [&](int x, int y) { return dithered.get(x, y); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> args{"logo-write", "--in", in.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const process_result r = cli(args, {}, c.device);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sim.read_record(c.device, 5, 1)[1], "384");
        EXPECT_EQ(sim.read_record(c.device, 5, 1)[2], "96");
        const std::vector<bool> dots = register_dots(sim, c.device);
        ASSERT_EQ(dots.size(), std::size_t{384 * 96});
        int wrong = 0;
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 384; ++x) {
                wrong += dots[static_cast<std::size_t>(y * 384 + x)] != c.printed(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    for (int band = 0; band < 8; ++band) {
        double darkness = 0;
        int printed = 0;
        for (int x = band * 48; x < band * 48 + 48; ++x) {
            darkness += (255.0 - level(x)) / 255.0 * 96;
            for (int y = 0; y < 96; ++y) {
                printed += dithered.get(x, y) ? 1 : 0;
            }
        }
        EXPECT_NEAR(printed, darkness, 0.02 * 48 * 96) << "band " << band;
    }
    EXPECT_NE(register_dots(sim, "TEST1"), register_dots(sim, "TEST2"));

    const process_result help = cli({"logo-write", "--help"});
    EXPECT_TRUE(contains(help.out, "--no-print")) << help.out;
    EXPECT_TRUE(contains(help.out, "--dither")) << help.out;
    EXPECT_EQ(cli({"logo-write", "--in", in.string(), "--dither=1"}).status, 2);
}

TEST_F(cli_transfers_test, logo_failures_exit_with_status_1_and_send_nothing) {
    const fs::path in = dir.path() / "logo.bmp";
    write_plain(in, picture_file(checker_picture().convertToFormat(QImage::Format_Mono), "BMP"));
    write_plain(dir.path() / "not.bmp", "BM this is no picture");
    const std::vector<std::string> receipt = sim.read_record("TEST1", 5, 1);
    struct case_t {
        const char* what;
        std::vector<std::string> args;
        std::string message; // UTF-8
    };
    const std::vector<case_t> cases{
        {"too wide",
         {"logo-write", "--in", in.string(), "--width", "385"},
         "Операция не выполнена! Превышены максимальные размеры рисунка!"},
        {"height 0",
         {"logo-write", "--in", in.string(), "--height", "0"},
         "Операция не выполнена! Превышены максимальные размеры рисунка!"},
        {"missing file",
         {"logo-write", "--in", (dir.path() / "none.bmp").string()},
         "Операция не выполнена! Проверте размеры рисунка, правильность файла рисунка!"},
        {"not a picture",
         {"logo-write", "--in", (dir.path() / "not.bmp").string()},
         "Операция не выполнена! Проверте размеры рисунка, правильность файла рисунка!"},
        {"no logo in the register",
         {"logo-read", "--out", (dir.path() / "x.bmp").string()},
         "Логотип не запрограммирован!"},
        {"unwritable logo file",
         {"logo-read", "--out", (dir.path() / "no" / "x.bmp").string()},
         "Невозможно открыть файл " + (dir.path() / "no" / "x.bmp").string()},
    };
    for (const case_t& c : cases) {
        const std::uint64_t connections = sim.server().connections_taken();
        const process_result r = cli(c.args);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << c.what << ": " << r.err;
        // Only the register can tell that it holds no logo; the rest is refused before
        // connecting.
        EXPECT_EQ(sim.server().connections_taken() - connections,
                  c.message == "Логотип не запрограммирован!" ? 1u : 0u)
            << c.what;
        EXPECT_EQ(sim.read_record("TEST1", 5, 1), receipt) << c.what;
        EXPECT_EQ(sim.read_record("TEST1", 136, 1), sim.read_record("TEST2", 136, 1)) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x.bmp"));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"logo-write"},
          std::vector<std::string>{"logo-write", "--in", in.string(), "--width", "x"},
          std::vector<std::string>{"logo-write", "--in", in.string(), "--no-print=1"},
          std::vector<std::string>{"logo-read", "extra"}}) {
        EXPECT_EQ(cli(args).status, 2) << args.back();
    }
}

} // namespace
} // namespace kaltrix

namespace kaltrix {
namespace {

// Records 1 ... 5 of table 0 in the register, plain ASCII fields, and the file a read of them
// gives, line by line.
class cli_compare_test : public cli_transfers_test {
protected:
    void SetUp() override {
        for (int k = 1; k <= 5; ++k) {
            const std::string n = std::to_string(k);
            sim.write_record(
                "TEST1", 0, k,
                {n, "name" + n, n + ".50", "1.000", "1", "2", "0", "0", "1", "48" + n});
        }
    }
    // Line k (from 1) of the file as write record text: every field with its ";".
    std::string register_text(int k) {
        const std::string file = expected_file("TEST1", 0, k, 1);
        return file.substr(0, file.size() - 2);
    }
    std::string lines(const std::vector<std::string>& texts) {
        std::string file;
        for (const std::string& text : texts) {
            file += text + "\r\n";
        }
        return file;
    }
};

TEST_F(cli_compare_test, diff_prints_the_records_that_differ_file_text_first_then_the_counts) {
    struct diff_case {
        const char* name;
        std::vector<std::string> file; // lines, built from the register's texts
        std::vector<std::string> extra_args;
        std::string expected_out;
        bool differs;
    };
    const std::string r2 = register_text(2);
    const std::string r4 = register_text(4);
    const std::string r5 = register_text(5);
    const std::string changed2 = "2;" + cp("Хліб") + ";2.50;1.000;1;2;0;0;1;482;";
    const std::string changed4 = "4;name4;9.99;1.000;1;2;0;0;1;484;";
    const diff_case cases[] = {
        {"identical",
         {register_text(1), r2, register_text(3), r4, r5},
         {},
         "records: 5, same: 5, differ: 0, not in file: 0\n",
         false},
        {"changed",
         {register_text(1), changed2, register_text(3), changed4, r5},
         {},
         "2\t2;Хліб;2.50;1.000;1;2;0;0;1;482;\t" + r2 + "\n" + "4\t" + changed4 + "\t" + r4 + "\n" +
             "records: 5, same: 3, differ: 2, not in file: 0\n",
         true},
        {"shorter",
         {register_text(1), r2, register_text(3)},
         {"--to", "5"},
         "4\t\t" + r4 + "\n5\t\t" + r5 + "\n" + "records: 5, same: 3, differ: 2, not in file: 2\n",
         true},
    };
    for (const diff_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_plain(dir.path() / "in.ART", lines(c.file));
        std::vector<std::string> args{"diff", "0", "--in", (dir.path() / "in.ART").string()};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        process_result r = cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected_out);
        EXPECT_EQ(r.err, "");
        args.emplace_back("--exit-code");
        r = cli(args);
        EXPECT_EQ(r.status, c.differs ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, c.expected_out);
    }
    // Comparing writes nothing.
    EXPECT_TRUE(sim.write_records().empty());
}

TEST_F(cli_compare_test, diff_exits_with_1_on_a_failed_read_and_2_on_a_wrong_command_line) {
    write_plain(dir.path() / "in.ART", lines({register_text(1)}));
    const std::string in = (dir.path() / "in.ART").string();
    EXPECT_EQ(cli({"diff", "0"}).status, 2);
    EXPECT_EQ(cli({"diff", "0", "--in", in, "--gather"}).status, 2);
    EXPECT_EQ(cli({"diff", "0", "--in", in, "--from", "x"}).status, 2);
    // The register hangs up before the read is answered.
    sim.set_faults("TEST1", {.close_after_frames = 0});
    EXPECT_EQ(cli({"diff", "0", "--in", in}).status, 1);
}

TEST_F(cli_compare_test, write_changed_only_sends_exactly_the_records_that_differ) {
    const std::string changed2 = "2;" + cp("Хліб") + ";2.50;1.000;1;2;0;0;1;482;";
    const std::string changed5 = "5;name5;0.01;1.000;1;2;0;0;1;485;";
    for (const bool gather : {false, true}) {
        SCOPED_TRACE(gather ? "gathered" : "a frame each");
        SetUp();
        const std::size_t writes_before = sim.write_records().size();
        const std::size_t frames_before = sim.write_frames().size();
        write_plain(dir.path() / "in.ART", lines({register_text(1), changed2, register_text(3),
                                                  register_text(4), changed5}));
        std::vector<std::string> args{"write", "0", "--in", (dir.path() / "in.ART").string(),
                                      "--changed-only"};
        if (gather) {
            args.emplace_back("--gather");
        }
        const process_result r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "kaltrix-cli: wrote 2 changed record(s), skipped 3 unchanged\n");
        const std::vector<std::string> all = sim.write_records();
        const std::vector<std::string> sent(
            all.begin() + static_cast<std::ptrdiff_t>(writes_before), all.end());
        EXPECT_EQ(sent, (std::vector<std::string>{"W0;2;" + changed2, "W0;5;" + changed5}));
        EXPECT_EQ(sim.write_frames().size() - frames_before, gather ? 1u : 2u);
        EXPECT_EQ(sim.read_record("TEST1", 0, 2)[1], cp("Хліб"));
        EXPECT_EQ(sim.read_record("TEST1", 0, 5)[2], "0.01");
    }
}

} // namespace
// A relay that serves one request at a time and drops those that come while it is busy:
// --read-ahead 4 still reads every record right, falling back once, told with --verbose and
// in the trace.
TEST_F(cli_transfers_test, read_ahead_falls_back_once_against_a_relay_that_drops_requests) {
    fill_goods("TEST1", 200);
    const std::string expected = expected_file("TEST1", 0, 1, 200);
    sim.set_faults("TEST1", {.answer_delay_ms = 2, .drop_while_busy = true});
    const fs::path trace = dir.path() / "trace.txt";
    const process_result r = cli(
        {"--verbose", "--trace", trace.string(), "read", "0", "--to", "200", "--read-ahead", "4"},
        {}, "TEST1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    const std::string told = "read-ahead: an answer in doubt, one request at a time from here on";
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find(told); at != std::string::npos;
             at = text.find(told, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(r.err), 1u) << r.err;
    EXPECT_EQ(count(read_plain(trace)), 1u);
    // Without --verbose only the trace tells it.
    const process_result quiet =
        cli({"read", "0", "--to", "200", "--read-ahead", "4"}, {}, "TEST1");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, expected);
    EXPECT_EQ(quiet.err, "");
}

} // namespace kaltrix
