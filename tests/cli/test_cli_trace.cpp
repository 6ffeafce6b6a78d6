// kaltrix-cli --trace as a child process against the simulator in this process, which traces
// its side of the same connection: the client's lines against what the relay saw.
#include "child_process.h"
#include "plain_files.h"
#include "sim_fixture.h"
#include "temp_dir.h"

#include "link/connection.h"
#include "link/frame.h"
#include "link/trace.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::process_result;

struct trace_entry {
    std::int64_t ms = -1;
    char direction = '?';
    std::size_t count = 0;
    std::string hex;
    std::string text;
};

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t to = text.find(at); to != std::string::npos; to = text.find(at, from)) {
        parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// The lines of a trace file; a line that is not five fields fails the test.
std::vector<trace_entry> read_trace(const fs::path& file) {
    std::vector<trace_entry> entries;
    std::string bytes = test::read_plain(file);
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << "the last line is whole";
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.pop_back();
    }
    if (bytes.empty()) {
        return entries;
    }
    for (const std::string& line : split(bytes, '\n')) {
        const std::vector<std::string> fields = split(line, '\t');
        EXPECT_EQ(fields.size(), 5u) << line;
        if (fields.size() != 5 || fields[1].size() != 1) {
            continue;
        }
        trace_entry entry;
        std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), entry.ms);
        entry.direction = fields[1][0];
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), entry.count);
        entry.hex = fields[3];
        entry.text = fields[4];
        entries.push_back(entry);
    }
    return entries;
}

// Every byte of one direction, in order, as hex.
std::string stream_of(const std::vector<trace_entry>& entries, char direction) {
    std::string hex;
    for (const trace_entry& e : entries) {
        if (e.direction == direction) {
            hex += (hex.empty() ? "" : " ") + e.hex;
        }
    }
    return hex;
}

class cli_trace_test : public ::testing::Test {
protected:
    test::sim_fixture sim;
    test::temp_dir dir;

    process_result cli(std::vector<std::string> args) {
        std::vector<std::string> all{"--server", "127.0.0.1", "--dev",
                                     "TEST1",    "--port",    std::to_string(sim.port())};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_process(KALTRIX_CLI_PATH, all);
    }

    void fill(int count) {
        for (int k = 1; k <= count; ++k) {
            sim.write_record(
                "TEST1", 0, k,
                {std::to_string(k), cp("Хліб, «білий» ") + std::to_string(k), "12.50"});
        }
    }
};

TEST_F(cli_trace_test, trace_of_a_read_is_what_went_over_the_wire_both_ways) {
    fill(30);
    const fs::path client_trace = dir.path() / "client.trace";
    const fs::path relay_trace = dir.path() / "relay.trace";
    ASSERT_FALSE(sim.server().trace().open(relay_trace).has_value());

    const process_result r =
        cli({"--trace", client_trace.string(), "read", "0", "--from", "1", "--to", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    sim.stop(); // the relay's last lines are written once its connection has ended

    const std::vector<trace_entry> client = read_trace(client_trace);
    const std::vector<trace_entry> relay = read_trace(relay_trace);
    ASSERT_GE(client.size(), 5u);

    // Connected, the hello as sent (nine bytes, zero-filled), "Ready", then the frames,
    // and the close at the end.
    EXPECT_EQ(client.front().direction, '!');
    EXPECT_EQ(client.front().text, "connected to 127.0.0.1:" + std::to_string(sim.port()));
    EXPECT_EQ(client[1].direction, '>');
    EXPECT_EQ(client[1].count, identifier_message_size);
    EXPECT_EQ(client[1].hex, trace_hex(identifier_message("TEST1")));
    EXPECT_EQ(client[1].text, "TEST1\\x00\\x00\\x00\\x00");
    EXPECT_EQ(client[2].direction, '<');
    EXPECT_EQ(client[2].hex, trace_hex("Ready"));
    EXPECT_EQ(client[3].direction, '>');
    // The first request asks for the interval as the read profile of table 0 cuts it.
    EXPECT_EQ(client[3].text.substr(0, 5), "R0;1;");
    EXPECT_EQ(client.back().direction, '!');
    EXPECT_EQ(client.back().text, "closed");

    std::int64_t last_ms = 0;
    std::size_t received = 0;
    for (const trace_entry& e : client) {
        EXPECT_GE(e.ms, last_ms) << "times since the connect only grow";
        last_ms = e.ms;
        if (e.direction == '!') {
            EXPECT_EQ(e.count, 0u);
            EXPECT_EQ(e.hex, "");
            continue;
        }
        EXPECT_EQ(e.hex.size(), e.count * 3 - 1) << e.hex;
        if (e.direction == '<') {
            received += e.count;
        }
        if (e.direction == '>' && e.count > identifier_message_size) {
            // A frame sent: its hex is the frame of its payload, which its text shows.
            EXPECT_EQ(e.hex, trace_hex(build_frame(e.text))) << e.text;
        }
    }
    EXPECT_GT(received, 30u * 10u) << "thirty records came back";
    // The last answer holds record 30 with its payload shown as UTF-8 text.
    const trace_entry* last_answer = nullptr;
    for (const trace_entry& e : client) {
        if (e.direction == '<') {
            last_answer = &e;
        }
    }
    ASSERT_NE(last_answer, nullptr);
    EXPECT_NE(last_answer->text.find("0;30;30;Хліб, «білий» 30;12.50;"), std::string::npos)
        << last_answer->text;
    EXPECT_NE(last_answer->text.find("\\x80"), std::string::npos) << "end marks as \\x80";

    // What the client sent is what the relay received, and the other way round, byte for
    // byte; and the relay's lines are the client's, directions swapped.
    EXPECT_EQ(stream_of(client, '>'), stream_of(relay, '<'));
    EXPECT_EQ(stream_of(client, '<'), stream_of(relay, '>'));
    std::vector<std::string> client_lines;
    std::vector<std::string> relay_lines;
    for (const trace_entry& e : client) {
        if (e.direction != '!') {
            client_lines.push_back((e.direction == '>' ? "<" : ">") + e.hex);
        }
    }
    for (const trace_entry& e : relay) {
        if (e.direction != '!') {
            relay_lines.push_back(e.direction + e.hex);
        }
    }
    EXPECT_EQ(client_lines, relay_lines);
    ASSERT_GE(relay.size(), 2u);
    EXPECT_EQ(relay.front().direction, '!');
    EXPECT_EQ(relay.front().text.substr(0, 14), "connection #1 ");
    EXPECT_EQ(relay.back().text, "closed");
}

TEST_F(cli_trace_test, traces_are_appended_run_after_run) {
    fill(3);
    const fs::path trace = dir.path() / "many.trace";
    for (int run = 0; run < 2; ++run) {
        const process_result r = cli({"read", "0", "--to", "3", "--trace", trace.string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::size_t connects = 0;
    for (const trace_entry& e : read_trace(trace)) {
        connects += e.direction == '!' && e.text.starts_with("connected to ") ? 1 : 0;
    }
    EXPECT_EQ(connects, 2u);
}

// A trace file that cannot be opened is told once, and the read goes on without it.
TEST_F(cli_trace_test, a_trace_file_that_cannot_be_opened_is_told_and_the_work_goes_on) {
    fill(3);
    fs::create_directory(dir.path() / "folder");
    fs::create_directory(dir.path() / "locked");
    ::chmod((dir.path() / "locked").c_str(), 0500);
    struct case_t {
        const char* what;
        fs::path trace;
        bool unless_root; // root may write anywhere
    };
    const std::vector<case_t> cases{
        {"missing folder", dir.path() / "no such folder" / "t.trace", false},
        {"a folder", dir.path() / "folder", false},
        {"a folder without write permission", dir.path() / "locked" / "t.trace", true},
        // Opening a pipe without a reader would hold the program before it connects.
        {"a pipe", dir.path() / "pipe", false},
        {"a device", "/dev/null", false},
    };
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    const std::string expected_file = cp("1;Хліб, «білий» 1;12.50;0;0;0;0;0;0;0;");
    for (const case_t& c : cases) {
        if (c.unless_root && ::geteuid() == 0) {
            continue;
        }
        const process_result r = cli({"--trace", c.trace.string(), "read", "0", "--to", "3"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with("kaltrix-cli: Невозможно открыть файл трассировки " +
                                      c.trace.string() + " ("))
            << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("); работа продолжается без трассировки\n"), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\r')), expected_file) << c.what;
        EXPECT_FALSE(fs::is_regular_file(c.trace)) << c.what;
    }
    ::chmod((dir.path() / "locked").c_str(), 0700);
}

// The port comes from Port of Kaltrix.ini when --port is not given; 34949 without the key.
TEST_F(cli_trace_test, port_of_kaltrix_ini_names_the_relay) {
    fill(1);
    struct case_t {
        const char* what;
        std::string ini; // after ServerIP and ID_DEV
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string port = std::to_string(sim.port());
    const std::vector<case_t> cases{
        {"Port in the file", "Port=" + port + "\r\n", {}, 0, ""},
        {"spelled otherwise", " port = " + port + " \r\n", {}, 0, ""},
        {"--port wins", "Port=1\r\n", {"--port", port}, 0, ""},
        {"no port number",
         "Port=abc\r\n",
         {},
         1,
         "kaltrix-cli: Kaltrix.ini: Port of [Communication] needs a port number from 1 to "
         "65535\n"},
        {"out of range",
         "Port=70000\r\n",
         {},
         1,
         "kaltrix-cli: Kaltrix.ini: Port of [Communication] needs a port number from 1 to "
         "65535\n"},
    };
    for (const case_t& c : cases) {
        const std::string ini = "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=TEST1\r\n" + c.ini;
        test::write_plain(dir.path() / "Kaltrix.ini", ini);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"read", "0", "--to", "1"});
        const process_result r = test::run_process(KALTRIX_CLI_PATH, args, {.cwd = dir.path()});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(test::read_plain(dir.path() / "Kaltrix.ini"), ini) << c.what << ": never written";
    }
}

} // namespace
} // namespace kaltrix
