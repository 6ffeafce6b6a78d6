// Trace lines and trace files.
#include "base/errors.h"
#include "link/frame.h"
#include "link/tcp_channel.h"
#include "link/trace.h"
#include "link/tracing_channel.h"
#include "plain_files.h"
#include "sim_fixture.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

// A line has five tab-separated fields: milliseconds, direction, byte count, the bytes in hex and
// the text. An event carries no bytes, so its count is 0, its hex field is empty and its message
// fills the last field.
TEST(trace_line, fields_and_text) {
    struct case_t {
        const char* what;
        std::int64_t ms;
        trace_direction direction;
        std::string bytes;
        std::string line;
    };
    // In the first case the count and the hex field cover the whole frame, 4 + 8 + 1 = 13 bytes,
    // while the text shows just the 8 payload bytes. The incomplete frame lacks its closing 05, so
    // its leading bytes appear in the text as well. A backslash becomes \x5C, which keeps literal
    // text distinct from an escape, and 0x98 is escaped because code page 1251 assigns it no
    // character.
    const std::vector<case_t> cases{
        {"a frame shows its payload", 12, trace_direction::sent, build_frame("R0;1;13;"),
         "12\t>\t13\t01 8D 80 21 52 30 3B 31 3B 31 33 3B 05\tR0;1;13;\n"},
        {"the hello, zero bytes escaped", 0, trace_direction::sent, std::string("DEMO1\0\0\0\0", 9),
         "0\t>\t9\t44 45 4D 4F 31 00 00 00 00\tDEMO1\\x00\\x00\\x00\\x00\n"},
        {"code page 1251 as UTF-8, end marks escaped", 3, trace_direction::received,
         build_frame(cp("0;1;Хліб;") + "\x80" + "0;2;\x80"),
         "3\t<\t20\t01 94 80 21 30 3B 31 3B D5 EB B3 E1 3B 80 30 3B 32 3B 80 05\t"
         "0;1;Хліб;\\x800;2;\\x80\n"},
        {"part of a frame shows every byte", 5, trace_direction::received,
         std::string("\x01\x94\x80\x21"
                     "0;1",
                     7),
         "5\t<\t7\t01 94 80 21 30 3B 31\t\\x01”\\x80!0;1\n"},
        {"tab, line ends, DEL, backslash and 0x98", 1, trace_direction::received,
         std::string("a\tb\r\n\x7F\\\x98", 8),
         "1\t<\t8\t61 09 62 0D 0A 7F 5C 98\ta\\x09b\\x0D\\x0A\\x7F\\x5C\\x98\n"},
        {"an event", 7, trace_direction::event, "closed by the peer",
         "7\t!\t0\t\tclosed by the peer\n"},
        {"an event's line end escaped", 7, trace_direction::event, "two\nlines",
         "7\t!\t0\t\ttwo\\x0Alines\n"},
    };
    for (const case_t& c : cases) {
        // The table's label is added to the failure text, since the loop runs all cases through
        // this one check.
        EXPECT_EQ(trace_line(c.ms, c.direction, c.bytes), c.line) << c.what;
    }
}

TEST(trace_file, appends_whole_lines_and_tells_why_it_cannot_open) {
    test::temp_dir dir;
    const fs::path path = dir.path() / "t.trace";
    // Existing content is planted first, so that an open which truncated the file would be
    // noticed.
    test::write_plain(path, "old\n");
    trace_file file;
    // The result is the reason for a failure; no value means success.
    EXPECT_FALSE(file.open(path).has_value());
    EXPECT_TRUE(file.is_open());
    file.write("one\n");
    // The file is read while the trace is still open, so this passes only if write leaves nothing
    // waiting in a buffer.
    EXPECT_EQ(test::read_plain(path), "old\none\n") << "appended, and on disk at once";
    EXPECT_FALSE(file.open(path).has_value()) << "the same path stays open";
    file.write("two\n");
    EXPECT_EQ(test::read_plain(path), "old\none\ntwo\n");

    // Two ways to fail: a parent directory that does not exist, and a path that is itself a
    // directory.
    for (const fs::path& bad : {dir.path() / "missing" / "t.trace", dir.path()}) {
        const std::optional<std::string> reason = file.open(bad);
        ASSERT_TRUE(reason.has_value()) << bad;
        EXPECT_FALSE(reason->empty()) << bad;
        // A failed open also gives up the file that was open before, so the "lost" line must not
        // land in the old trace; the check after the loop confirms it.
        EXPECT_FALSE(file.is_open()) << bad;
        file.write("lost\n"); // nowhere: the work goes on without a trace
    }
    EXPECT_EQ(test::read_plain(path), "old\none\ntwo\n");
    // An empty path is a valid request for no trace: it gives no reason and leaves nothing open.
    EXPECT_FALSE(file.open({}).has_value());
    EXPECT_FALSE(file.is_open());
}

// The tracing channel passes everything on, and traces a connect that fails too.
TEST(tracing_channel, traces_the_connection_and_passes_it_on) {
    test::temp_dir dir;
    test::sim_fixture sim;
    // Shared between the test and the channel, which receives it already open.
    auto trace = std::make_shared<trace_file>();
    ASSERT_FALSE(trace->open(dir.path() / "t.trace").has_value());
    {
        tracing_channel socket(std::make_unique<tcp_channel>(), trace);
        socket.open(sim.host(), sim.port());
        EXPECT_TRUE(socket.is_connected());
        socket.write(std::string("TEST1\0\0\0\0", 9));
        ASSERT_TRUE(socket.wait_for_data(5000));
        EXPECT_EQ(socket.read(500), "Ready");
        socket.close();
        EXPECT_FALSE(socket.is_open());
        // A refused open on the same, now closed, object must throw to the caller and still leave
        // its line in the trace.
        EXPECT_THROW(socket.open("127.0.0.1", 0), link_error);
    }
    const std::string lines = test::read_plain(dir.path() / "t.trace");
    const std::string port = std::to_string(sim.port());
    // Times on loopback are a few milliseconds at most; the fields after them are exact.
    std::vector<std::string> without_times;
    std::size_t from = 0;
    // Splitting at '\n' is sound because line ends inside traced text are escaped, so one record
    // is one line.
    while (from < lines.size()) {
        const std::size_t end = lines.find('\n', from);
        const std::string line = lines.substr(from, end - from);
        // Cuts through the first tab, which ends the time field: "3\t>\t9..." becomes ">\t9...".
        without_times.push_back(line.substr(line.find('\t') + 1));
        from = end + 1;
    }
    // The whole list is compared, so an extra line fails too, for example a second "closed" when
    // the already closed channel is destroyed.
    EXPECT_EQ(without_times, (std::vector<std::string>{
                                 "!\t0\t\tconnected to 127.0.0.1:" + port,
                                 ">\t9\t54 45 53 54 31 00 00 00 00\tTEST1\\x00\\x00\\x00\\x00",
                                 "<\t5\t52 65 61 64 79\tReady", "!\t0\t\tclosed",
                                 "!\t0\t\tcannot connect: invalid port 0"}));
}

} // namespace
} // namespace kaltrix
