// kaltrix-relay-sim --trace FILE, the program itself: the lines of a connection, and a trace
// file that cannot be opened, told while the simulator serves on.
#include "../cli/child_process.h"
#include "plain_files.h"
#include "raw_client.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace kaltrix::test {
namespace {

namespace fs = std::filesystem;

// The port of the stderr line "listening on 127.0.0.1:PORT" once it is whole; 0 before.
int listening_port(const std::string& err) {
    const std::string mark = "listening on 127.0.0.1:";
    const std::size_t at = err.find(mark);
    const std::size_t end = at == std::string::npos ? at : err.find('\n', at);
    return end == std::string::npos ? 0 : std::stoi(err.substr(at + mark.size()));
}

// Runs the simulator with args and --verbose; once it listens, greets it as DEV1 and ends it.
process_result run_and_greet(std::vector<std::string> args, std::string& answer) {
    args.insert(args.end(), {"--listen", "127.0.0.1:0", "--device", "DEV1", "--verbose"});
    bool greeted = false;
    process_options options;
    options.on_err = [&](pid_t pid, const std::string& err) {
        const int port = listening_port(err);
        if (greeted || port == 0) {
            return;
        }
        greeted = true;
        {
            raw_client client(port);
            answer = client.handshake("DEV1");
        }
        ::kill(pid, SIGTERM);
    };
    return run_process(KALTRIX_RELAY_SIM_PATH, args, options);
}

TEST(relay_sim_trace, the_program_traces_each_connection) {
    temp_dir dir;
    const fs::path trace = dir.path() / "relay.trace";
    std::string answer;
    const process_result r = run_and_greet({"--trace", trace.string()}, answer);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(answer, "Ready");
    std::string lines = read_plain(trace);
    // Times aside: the connection, the hello as received, "Ready", the close.
    std::vector<std::string> fields;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string line = lines.substr(0, end);
        fields.push_back(line.substr(line.find('\t') + 1));
        lines.erase(0, end == std::string::npos ? lines.size() : end + 1);
    }
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_TRUE(fields[0].starts_with("!\t0\t\tconnection #1 from 127.0.0.1:")) << fields[0];
    EXPECT_EQ(fields[1], "<\t9\t44 45 56 31 00 00 00 00 00\tDEV1\\x00\\x00\\x00\\x00\\x00");
    EXPECT_EQ(fields[2], ">\t5\t52 65 61 64 79\tReady");
    EXPECT_EQ(fields[3], "!\t0\t\tclosed by the peer");
    EXPECT_EQ(fields[4], "!\t0\t\tclosed");
}

TEST(relay_sim_trace, a_trace_file_that_cannot_be_opened_is_told_and_it_serves_on) {
    temp_dir dir;
    for (const fs::path& trace : {dir.path() / "missing" / "t.trace", dir.path()}) {
        std::string answer;
        const process_result r = run_and_greet({"--trace", trace.string()}, answer);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(answer, "Ready") << trace;
        EXPECT_NE(
            r.err.find("kaltrix-relay-sim: cannot open the trace file " + trace.string() + " ("),
            std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("); serving without a trace\n"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace kaltrix::test
