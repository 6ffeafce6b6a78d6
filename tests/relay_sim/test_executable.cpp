// The kaltrix-relay-sim program itself: picks a free port, prints it, serves, ends on SIGTERM.
#include "raw_client.h"
#include "relay-sim/sim_options.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kaltrix::test {
namespace {

using namespace std::string_literals;

TEST(relay_sim_program, prints_its_free_port_serves_and_ends_on_sigterm) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = KALTRIX_RELAY_SIM_PATH;
    std::vector<std::string> args{program,    "--listen", "127.0.0.1:0",
                                  "--device", "SIM7",     "--sample"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // The first line: the port. Read byte by byte up to the line end, bounded by a timeout.
    std::string line;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (line.size() < 16 && ::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 &&
           c != '\n') {
        line += c;
    }
    ::close(out[0]);
    int port = 0;
    try {
        port = std::stoi(line);
    } catch (const std::exception&) {
    }
    EXPECT_GT(port, 0) << "first line: " << line;
    if (port > 0) {
        raw_client client(port);
        EXPECT_EQ(client.handshake("SIM7"), "Ready");
        EXPECT_EQ(client.exchange("R5;1;;"), raw_frame("5;1;1;384;96;0;1;1;0;0;0;1;50;2;\x80"));
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(relay_sim_program, fault_options_set_their_modes) {
    const sim::command_line cl = sim::parse_command_line(
        {"--ready-bytes", "--split-bytes", "--split-records", "--split-pause", "3"});
    EXPECT_EQ(
        cl.faults,
        (sim::fault_settings{
            .ready_bytes = true, .split_bytes = true, .split_records = true, .split_pause_ms = 3}));
    EXPECT_EQ(sim::parse_command_line({}).faults, sim::fault_settings{});
}

TEST(relay_sim_program, refuses_bad_arguments) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--listen", "nowhere"},
                                          {"--device", "ABCDEFGHIJ"},
                                          {"--split", "1"},
                                          {"--frobnicate"}}) {
        std::vector<std::string> call{KALTRIX_RELAY_SIM_PATH};
        call.insert(call.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : call) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, call[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << args[0];
        EXPECT_EQ(WEXITSTATUS(status), 2) << args[0];
    }
}

} // namespace
} // namespace kaltrix::test
