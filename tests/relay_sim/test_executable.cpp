// The kaltrix-relay-sim program itself: picks a free port, prints it, serves, ends on SIGTERM.
#include "../cli/child_process.h"
#include "raw_client.h"
#include "relay-sim/sim_options.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the simulator as a separate process and judges it from outside, by its first line of
// output, its TCP port and its exit status. Where a port is needed, the program gets a pipe as its
// standard output and listens on port 0, so the system picks a free port. The line with that port
// must be read before a client can connect, and the program is ended with SIGTERM afterwards. One
// test calls parse_command_line directly and starts nothing.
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
    // argv holds pointers into the strings of args, so args must stay unchanged until posix_spawn
    // has returned.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    // This process now gives up its own write end too. Were it kept open, a program that died
    // without printing would never bring the end of the pipe, and the loop below would sit out its
    // ten seconds.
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
    // stoi throws on a line that does not start with a number. The port then stays 0, the check
    // below reports the line, and the test still goes on to end the program.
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
    // WIFEXITED is false for a process killed by a signal, so this holds only if the program
    // handles SIGTERM and exits by itself.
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
    EXPECT_EQ(sim::parse_command_line({"--silent-after-ready", "--garbage-ready", "--max-length",
                                       "--close-mid-answer", "2", "--faults-from", "3"})
                  .faults,
              (sim::fault_settings{.silent_after_ready = true,
                                   .garbage_ready = true,
                                   .max_length_field = true,
                                   .close_mid_answer = 2,
                                   .faults_from_frame = 3}));
    EXPECT_EQ(
        sim::parse_command_line({"--drop-while-busy", "--link-delay", "20", "--delay", "5"}).faults,
        (sim::fault_settings{.answer_delay_ms = 5, .drop_while_busy = true, .link_delay_ms = 20}));
    EXPECT_EQ(sim::parse_command_line({}).faults, sim::fault_settings{});

    // --faulty may be repeated: the names gather in the order given, apart from the fault
    // settings, and go from UTF-8 to cp1251, so the six bytes of the second name become three.
    const sim::command_line one = sim::parse_command_line(
        {"--refuse-first", "2", "--faulty", "ONE", "--silent-after", "5", "--faulty", "Два"});
    EXPECT_EQ(one.faults, (sim::fault_settings{.refuse_first = 2, .silent_after_frames = 5}));
    EXPECT_EQ(one.faulty, (std::vector<std::string>{"ONE", utf8_to_cp1251("Два")}));
    EXPECT_TRUE(sim::parse_command_line({"--silent"}).faulty.empty());
}

// Each list must make the program end by itself with status 2. Among them are numbers out of
// range, text where a number belongs, names of ten characters where the identifier message has
// nine bytes, a flag given a value and an option it does not know.
TEST(relay_sim_program, refuses_bad_arguments) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--listen", "nowhere"},
                                          {"--device", "ABCDEFGHIJ"},
                                          {"--split", "1"},
                                          {"--faults-from", "0"},
                                          {"--close-mid-answer", "-1"},
                                          {"--faulty", "ABCDEFGHIJ"},
                                          {"--refuse-first", "-1"},
                                          {"--silent-after", "x"},
                                          {"--link-delay", "-1"},
                                          {"--drop-while-busy=1"},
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

// The program running with the given arguments: its port read from the first line of its
// output, ended with SIGTERM when the test is done.
class running_program {
public:
    // Throws nothing of its own on failure: without a pipe or a process pid_ and port_ stay 0, and
    // atoi turns a line that is no number into 0. The caller must check port() before connecting.
    explicit running_program(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Built as a new vector: GCC 12 at -O3 sees a null pointer inside insert at begin().
        std::vector<std::string> call{KALTRIX_RELAY_SIM_PATH};
        call.insert(call.end(), args.begin(), args.end());
        args = std::move(call);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // After a failed spawn the value left in pid_ is unspecified, so it is set back to 0,
        // which the read loop and the destructor take for no process.
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (pid_ != 0 && line.size() < 16 && ::poll(&p, 1, 10000) > 0 &&
               ::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
    }
    ~running_program() {
        if (pid_ != 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    int port() const { return port_; }

private:
    // 0 when no process was started. It must not reach kill, where pid 0 means the caller's whole
    // process group, the test itself included.
    pid_t pid_ = 0;
    int port_ = 0;
};

// More idle clients than it serves at once, then a real one after the idle timeout: the idle
// ones have been closed and the real one reads its table.
TEST(relay_sim_program, held_by_idle_clients_serves_a_real_client_after_the_idle_timeout) {
    // 40 clients against 32 connections leave 8 over the limit. They send nothing, so it is the
    // timeout of 2 seconds that frees the places, and the sleep of 3 seconds lets it pass first.
    running_program sim({"--listen", "127.0.0.1:0", "--device", "SIM7", "--sample",
                         "--idle-timeout", "2", "--max-connections", "32"});
    ASSERT_GT(sim.port(), 0);
    std::vector<std::unique_ptr<raw_client>> idle;
    for (int k = 0; k < 40; ++k) {
        idle.push_back(std::make_unique<raw_client>(sim.port()));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const process_result r =
        run_process(KALTRIX_CLI_PATH, {"--server", "127.0.0.1", "--dev", "SIM7", "--port",
                                       std::to_string(sim.port()), "read", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The same record that the first test reads whole, here without its table and row number in
    // front.
    EXPECT_EQ(r.out.substr(0, 9), "1;384;96;") << r.out;
    // For clients over the limit the two seconds may start later than for the rest, so each gets
    // up to ten seconds to see its close.
    for (std::size_t k = 0; k < idle.size(); ++k) {
        EXPECT_TRUE(idle[k]->wait_closed(10000)) << "idle client " << k;
    }
}

TEST(relay_sim_program, refuses_an_idle_timeout_that_is_no_number_of_seconds) {
    for (const char* value : {"-1", "x", "86401"}) {
        const process_result r =
            run_process(KALTRIX_RELAY_SIM_PATH, {"--idle-timeout", value, "--device", "SIM7"});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_NE(r.err.find("--idle-timeout"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace kaltrix::test
