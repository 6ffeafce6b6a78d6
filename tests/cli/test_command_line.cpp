// The command line as its users type it, the programs run as child processes: help for each
// command, --version, suggestions for a mistyped word, "--", the short options.
#include "child_process.h"
#include "plain_files.h"
#include "sim_fixture.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::process_result;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

process_result cli(const std::vector<std::string>& args) {
    return test::run_process(KALTRIX_CLI_PATH, args);
}

std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        text += "[" + a + "]";
    }
    return text;
}

// The longest line of text, in characters (UTF-8 continuation bytes not counted).
std::size_t widest_line(const std::string& text) {
    std::size_t widest = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::size_t width = 0;
        for (const char c : line) {
            width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        }
        widest = std::max(widest, width);
    }
    return widest;
}

// The program with its standard output on out_fd (the parent's copy closed once it runs)
// and its stderr collected; with ignore_sigpipe it starts with SIGPIPE ignored, as a parent
// that ignores it leaves it.
struct exit_result {
    int status = -1; // the exit status; -1 when a signal ended it
    int signal = 0;
    std::string err;
};

exit_result run_with_stdout(const std::vector<std::string>& args, int out_fd,
                            bool ignore_sigpipe = false, const char* locale = nullptr) {
    int err_pipe[2];
    if (::pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> words{KALTRIX_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignore_sigpipe) {
            std::signal(SIGPIPE, SIG_IGN);
        }
        if (locale != nullptr) {
            setenv("LC_ALL", locale, 1);
        }
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(err_pipe[0]);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out_fd);
    ::close(err_pipe[1]);
    exit_result result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(err_pipe[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        result.err.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// A pipe whose reader has gone: its write end, for the child's standard output.
int closed_pipe() {
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    ::close(ends[0]);
    return ends[1];
}

int full_device() {
    return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
}

TEST(command_line, version_of_each_program) {
    for (const auto& [path, name] : {std::pair{KALTRIX_CLI_PATH, "kaltrix-cli"},
                                     {KALTRIX_RELAY_SIM_PATH, "kaltrix-relay-sim"},
                                     {KALTRIX_WINDOW_PATH, "kaltrix"}}) {
        const process_result r = test::run_process(path, {"--version"});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, std::string(name) + " 1.23\n");
        EXPECT_EQ(r.err, "") << name;
    }
}

// Each command's help is its own: its synopsis, its options, an example; every help fits
// 80 columns when it goes to no terminal.
TEST(command_line, help_for_each_command) {
    const process_result global = cli({"--help"});
    ASSERT_EQ(global.status, 0);
    EXPECT_LE(widest_line(global.out), 80u) << global.out;
    struct case_t {
        std::vector<std::string> args;
        std::string usage;
        std::vector<std::string> names;
    };
    const std::vector<case_t> cases{
        {{"tables", "--help"}, "usage: kaltrix-cli tables\n", {"kaltrix-cli tables\n"}},
        {{"columns", "-h"}, "usage: kaltrix-cli columns TABLE\n", {"kaltrix-cli columns 0"}},
        {{"read", "--help"},
         "usage: kaltrix-cli read TABLE [OPTIONS]\n",
         {"-o, --out FILE", "--from N", "--to M", "--first K", "--out-dir DIR", "--format",
          "--server HOST", "-v, --verbose", "kaltrix-cli read 0 "}},
        {{"read", "0", "--help"}, "usage: kaltrix-cli read TABLE", {"--out FILE"}},
        {{"--dev", "X", "write", "--help"},
         "usage: kaltrix-cli write TABLE --in FILE [OPTIONS]\n",
         {"-i, --in FILE", "--gather", "--changed-only", "kaltrix-cli write 0 "}},
        {{"diff", "--help"}, "usage: kaltrix-cli diff TABLE --in FILE", {"--exit-code"}},
        {{"logo-read", "--help"}, "usage: kaltrix-cli logo-read [OPTIONS]", {"-o, --out FILE"}},
        {{"logo-write", "--help"},
         "usage: kaltrix-cli logo-write --in FILE [OPTIONS]",
         {"--width X", "--height Y", "--no-print", "--dither", "kaltrix-cli logo-write --in"}},
    };
    for (const case_t& c : cases) {
        const process_result r = cli(c.args);
        EXPECT_EQ(r.status, 0) << shown(c.args) << r.err;
        EXPECT_EQ(r.err, "") << shown(c.args);
        EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << shown(c.args) << r.out;
        EXPECT_NE(r.out, global.out) << shown(c.args);
        for (const std::string& name : c.names) {
            EXPECT_TRUE(contains(r.out, name)) << shown(c.args) << " lacks " << name << "\n"
                                               << r.out;
        }
        EXPECT_LE(widest_line(r.out), 80u) << shown(c.args) << r.out;
    }
    // The global help lists every command and the options they share.
    for (const char* name : {"tables", "columns TABLE", "read TABLE", "write TABLE --in FILE",
                             "diff TABLE --in FILE", "logo-read", "logo-write --in FILE",
                             "--server HOST", "--devices FILE", "--version", "Exit status"}) {
        EXPECT_TRUE(contains(global.out, name)) << name;
    }
}

// Help fits the terminal it goes to, and 80 columns when it goes to no terminal: each
// program's, kaltrix-cli's of a command too.
TEST(command_line, help_wrapped_to_the_terminal_width) {
    struct case_t {
        const char* program;
        std::vector<std::string> args;
        unsigned short columns; // 0: a pipe
        std::size_t widest;     // at most
        std::size_t wider_than; // at least one line wider than this
    };
    const std::vector<case_t> cases{
        {KALTRIX_RELAY_SIM_PATH, {"--help"}, 0, 80, 70},
        {KALTRIX_RELAY_SIM_PATH, {"--help"}, 132, 132, 80},
        {KALTRIX_RELAY_SIM_PATH, {"--help"}, 60, 60, 50},
        {KALTRIX_CLI_PATH, {"--help"}, 0, 80, 70},
        {KALTRIX_CLI_PATH, {"--help"}, 132, 132, 80},
        // Its examples are command lines, never cut: the longest has 63 columns.
        {KALTRIX_CLI_PATH, {"write", "--help"}, 64, 64, 50},
    };
    for (const case_t& c : cases) {
        const process_result r =
            test::run_process(c.program, c.args, {.stdout_columns = c.columns});
        EXPECT_EQ(r.status, 0) << c.program << c.columns;
        std::string out = r.out;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_LE(widest_line(out), c.widest) << c.program << " " << c.columns << "\n" << out;
        EXPECT_GT(widest_line(out), c.wider_than) << c.program << " " << c.columns << "\n" << out;
        EXPECT_TRUE(contains(out, "--version") || contains(out, "--in FILE")) << out;
    }
    // A refused command line shows the usage on stderr, wrapped as well.
    const process_result wrong = test::run_process(KALTRIX_RELAY_SIM_PATH, {"--slient"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_LE(widest_line(wrong.err), 80u) << wrong.err;
}

// The command line's own texts follow the locale, as gettext chooses: Russian for ru_*,
// English otherwise; the window's messages stay as they are in both.
TEST(command_line, own_texts_in_the_users_language) {
    const locale_t russian = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", nullptr);
    if (russian == nullptr) {
        GTEST_SKIP() << "ru_RU.UTF-8 is not generated here (./run.sh test generates it)";
    }
    ::freelocale(russian);
    struct case_t {
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> args;
        std::string err;       // the whole of stderr, when not empty
        std::string out_start; // the start of stdout, when not empty
    };
    const std::vector<std::pair<std::string, std::string>> ru{{"LC_ALL", "ru_RU.UTF-8"},
                                                              {"LANGUAGE", ""}};
    const std::vector<std::pair<std::string, std::string>> ru_by_lang{
        {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", ""}};
    const std::vector<std::pair<std::string, std::string>> en{{"LC_ALL", "C.UTF-8"},
                                                              {"LANGUAGE", ""}};
    const std::vector<case_t> cases{
        {ru, {"raed"}, "kaltrix-cli: неизвестная команда «raed»; может быть, «read»?\n", ""},
        {ru_by_lang,
         {"raed"},
         "kaltrix-cli: неизвестная команда «raed»; может быть, «read»?\n",
         ""},
        {en, {"raed"}, "kaltrix-cli: unknown command 'raed'; did you mean 'read'?\n", ""},
        {ru, {"columns", "0", "1"}, "kaltrix-cli: слишком много аргументов для «columns»\n", ""},
        {ru,
         {"read", "0", "--form", "1"},
         "kaltrix-cli: неизвестный параметр --form команды «read»; может быть, --from?\n",
         ""},
        {ru, {"profile-read"}, "kaltrix-cli: «profile-read» требует --out DIR\n", ""},
        {ru,
         {"profile-write", "p", "--except", "3,x"},
         "kaltrix-cli: --except: «x» — не номер таблицы, не диапазон и не «logo»\n",
         ""},
        {ru, {"read", "--help"}, "", "использование: kaltrix-cli read TABLE [ПАРАМЕТРЫ]\n"},
        {ru, {"--help"}, "", "использование: kaltrix-cli [ПАРАМЕТРЫ] КОМАНДА [АРГУМЕНТЫ]\n"},
        {en, {"read", "--help"}, "", "usage: kaltrix-cli read TABLE [OPTIONS]\n"},
    };
    for (const case_t& c : cases) {
        const process_result r =
            test::run_process(KALTRIX_CLI_PATH, c.args, {.environment = c.environment});
        if (!c.err.empty()) {
            EXPECT_EQ(r.status, 2) << shown(c.args);
            EXPECT_EQ(r.err, c.err) << shown(c.args);
        } else {
            EXPECT_EQ(r.status, 0) << shown(c.args) << r.err;
            EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << shown(c.args) << r.out;
            EXPECT_LE(widest_line(r.out), 80u) << r.out;
        }
    }
    // The window's message unchanged, then the command line's own line in Russian.
    const process_result refused = test::run_process(
        KALTRIX_CLI_PATH, {"--server", "127.0.0.1", "--port", "1", "--dev", "X", "read", "0"},
        {.environment = ru});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("kaltrix-cli: Невозможно подключиться к IP-адресу\n"
                                "kaltrix-cli: невозможно подключиться к 127.0.0.1:1: ",
                                0),
              0u)
        << refused.err;
}

// A mistyped command or option is refused with status 2 and the nearest one named; a word far
// from every one gets no guess.
TEST(command_line, mistyped_words_get_the_nearest_one) {
    struct case_t {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<case_t> cases{
        {{"raed", "0"}, "kaltrix-cli: unknown command 'raed'; did you mean 'read'?\n"},
        {{"colums", "0"}, "kaltrix-cli: unknown command 'colums'; did you mean 'columns'?\n"},
        {{"logo-wirte"}, "kaltrix-cli: unknown command 'logo-wirte'; did you mean 'logo-write'?\n"},
        {{"--dev", "X", "wrtie", "0"},
         "kaltrix-cli: unknown command 'wrtie'; did you mean 'write'?\n"},
        {{"frobnicate"}, "kaltrix-cli: unknown command 'frobnicate'; see 'kaltrix-cli --help'\n"},
        {{"read", "0", "--form", "1"},
         "kaltrix-cli: unknown option --form for 'read'; did you mean --from?\n"},
        {{"read", "0", "--otu=x"},
         "kaltrix-cli: unknown option --otu for 'read'; did you mean --out?\n"},
        {{"read", "0", "-t", "5"},
         "kaltrix-cli: unknown option -t for 'read'; did you mean --to?\n"},
        {{"--sever", "h", "tables"},
         "kaltrix-cli: unknown option --sever; did you mean --server?\n"},
        {{"write", "0", "--gahter"},
         "kaltrix-cli: unknown option --gahter for 'write'; did you mean --gather?\n"},
        {{"columns", "0", "--zzzzzz"}, "kaltrix-cli: unknown option --zzzzzz for 'columns'\n"},
        // Echoed words cannot act on the terminal.
        {{"re\x1b[2Jad"},
         "kaltrix-cli: unknown command 're\\x1B[2Jad'; see 'kaltrix-cli --help'\n"},
    };
    for (const case_t& c : cases) {
        const process_result r = cli(c.args);
        EXPECT_EQ(r.status, 2) << shown(c.args);
        EXPECT_EQ(r.out, "") << shown(c.args);
        EXPECT_EQ(r.err, c.message) << shown(c.args);
    }
    const process_result sim = test::run_process(KALTRIX_RELAY_SIM_PATH, {"--slient"});
    EXPECT_EQ(sim.status, 2);
    EXPECT_TRUE(contains(sim.err, "unknown option \"--slient\"; did you mean \"--silent\"?"))
        << sim.err;
}

class command_line_test : public ::testing::Test {
protected:
    test::sim_fixture sim;
    test::temp_dir dir;

    std::vector<std::string> linked(std::vector<std::string> args) const {
        std::vector<std::string> all{"--server", "127.0.0.1", "--port", std::to_string(sim.port()),
                                     "--dev",    "TEST1"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    process_result cli(std::vector<std::string> args, const test::process_options& options = {}) {
        return test::run_process(KALTRIX_CLI_PATH, linked(std::move(args)), options);
    }
    void fill(int count) {
        for (int k = 1; k <= count; ++k) {
            sim.write_record("TEST1", 0, k, {std::to_string(k), cp("Хлеб"), "1.00"});
        }
    }
};

// "--" ends the options; -o, -i and -v stand for --out, --in and --verbose, also as -oFILE.
TEST_F(command_line_test, end_of_options_and_short_options) {
    fill(3);
    const process_result whole = cli({"read", "0", "--to", "3"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(whole.out.empty());

    EXPECT_EQ(cli({"read", "--to", "3", "--", "0"}).out, whole.out);
    EXPECT_EQ(cli({"read", "0", "--to", "3", "--out", "-"}).out, whole.out);
    EXPECT_EQ(cli({"read", "0", "--to", "3", "-o-"}).out, whole.out);
    const fs::path out = dir.path() / "short.ART";
    const process_result short_out = cli({"read", "0", "--to", "3", "-o", out.string()});
    ASSERT_EQ(short_out.status, 0) << short_out.err;
    EXPECT_EQ(test::read_plain(out), whole.out);
    const fs::path joined = dir.path() / "joined.ART";
    ASSERT_EQ(cli({"read", "0", "--to", "3", "-o" + joined.string()}).status, 0);
    EXPECT_EQ(test::read_plain(joined), whole.out);

    // -v also tells the connection made; -i writes the file back into record 11 on.
    const process_result written =
        cli({"-v", "write", "0", "-i", out.string(), "--from", "1", "--first", "11"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(contains(written.err, "Успешно!")) << written.err;
    EXPECT_EQ(sim.read_record("TEST1", 0, 12), sim.read_record("TEST1", 0, 2));

    // After "--" an option-like word is an argument: one too many here, not an option.
    const process_result after = cli({"read", "0", "--", "--to"});
    EXPECT_EQ(after.status, 2);
    EXPECT_EQ(after.err, "kaltrix-cli: too many arguments for 'read'\n");
    const process_result negative = cli({"columns", "--", "-1"});
    EXPECT_EQ(negative.status, 2);
    EXPECT_TRUE(contains(negative.err, "no table -1")) << negative.err;
}

// Output that cannot be written is an error with its reason and status 1; a reader that went
// away ends the program quietly by SIGPIPE, even when it was started with SIGPIPE ignored.
TEST_F(command_line_test, output_that_cannot_be_written) {
    fill(3);
    const std::vector<std::vector<std::string>> commands{{"tables"},
                                                         {"--help"},
                                                         {"read", "--help"},
                                                         {"columns", "0"},
                                                         linked({"read", "0", "--to", "3"})};
    for (const std::vector<std::string>& args : commands) {
        const exit_result full = run_with_stdout(args, full_device());
        EXPECT_EQ(full.status, 1) << shown(args) << full.err;
        EXPECT_TRUE(contains(full.err, "kaltrix-cli: cannot write to standard output: " +
                                           std::string(std::strerror(ENOSPC)) + "\n"))
            << shown(args) << full.err;
        for (const bool ignored : {false, true}) {
            const exit_result gone = run_with_stdout(args, closed_pipe(), ignored);
            EXPECT_EQ(gone.signal, SIGPIPE) << shown(args) << " status " << gone.status;
            EXPECT_EQ(gone.err, "") << shown(args);
        }
    }
}

// A file named by --out that cannot take what is written (a full device) is a failure that
// names the system's reason, status 1, in every format.
TEST_F(command_line_test, out_to_a_full_disk_names_the_reason) {
    fill(3);
    const std::string full = "kaltrix-cli: Невозможно открыть файл /dev/full (" +
                             std::string(std::strerror(ENOSPC)) + ")\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "0", "--to", "3", "--out", "/dev/full"},
          {"read", "0", "--to", "3", "--format", "csv", "-o", "/dev/full"}}) {
        const process_result r = cli(args);
        EXPECT_EQ(r.status, 1) << shown(args) << r.err;
        EXPECT_TRUE(contains(r.err, full)) << shown(args) << r.err;
    }
}

// Ctrl-C during a read: the window's message, no file, status 130.
TEST_F(command_line_test, ctrl_c_exits_with_130) {
    fill(20);
    sim.set_faults("TEST1", {.answer_delay_ms = 150});
    const fs::path out = dir.path() / "goods.ART";
    bool sent = false;
    test::process_options options;
    options.on_err = [&sent](pid_t pid, const std::string& err) {
        if (!sent && contains(err, "Успешно!")) {
            sent = true;
            ::kill(pid, SIGINT);
        }
    };
    const process_result r = cli({"-v", "read", "0", "--to", "300", "-o", out.string()}, options);
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(contains(r.err, "Операция прервана")) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// KALTRIX_SERVER, KALTRIX_PORT and KALTRIX_DEV stand in for the options; an option wins.
TEST_F(command_line_test, settings_from_the_environment) {
    fill(2);
    const std::vector<std::pair<std::string, std::string>> environment{
        {"KALTRIX_SERVER", "127.0.0.1"},
        {"KALTRIX_PORT", std::to_string(sim.port())},
        {"KALTRIX_DEV", "TEST1"}};
    const test::process_options in_environment{.cwd = dir.path(), .environment = environment};
    const process_result expected = cli({"read", "0", "--to", "2"});
    ASSERT_EQ(expected.status, 0) << expected.err;
    const process_result r =
        test::run_process(KALTRIX_CLI_PATH, {"read", "0", "--to", "2"}, in_environment);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    // The option wins: NOPE is no register of the simulator.
    const process_result option = test::run_process(
        KALTRIX_CLI_PATH, {"read", "0", "--to", "2", "--dev", "NOPE"}, in_environment);
    EXPECT_EQ(option.status, 1);
    EXPECT_TRUE(contains(option.err, "Сервер не нашел регистратор с искомым ID_DEV!"))
        << option.err;
    // A list names its registers: KALTRIX_DEV does not stand against --devices.
    test::write_plain(dir.path() / "list.txt", "TEST1\n");
    const process_result job = test::run_process(
        KALTRIX_CLI_PATH, {"--devices", "list.txt", "read", "0", "--to", "2", "--out-dir", "got"},
        in_environment);
    EXPECT_EQ(job.status, 0) << job.err;
    EXPECT_EQ(test::read_plain(dir.path() / "got" / "TEST1.ART"), expected.out);
    // A port that is none is a wrong command line.
    test::process_options bad_port = in_environment;
    bad_port.environment.emplace_back("KALTRIX_PORT", "http");
    const process_result bad = test::run_process(KALTRIX_CLI_PATH, {"read", "0"}, bad_port);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "kaltrix-cli: KALTRIX_PORT=http is not a port number from 1 to 65535\n");
}

// A refused connection names the host, the port and the system's reason after the window's
// message.
TEST_F(command_line_test, refused_connection_names_host_port_and_reason) {
    const process_result r = test::run_process(
        KALTRIX_CLI_PATH, {"--server", "127.0.0.1", "--port", "1", "--dev", "TEST1", "read", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kaltrix-cli: Невозможно подключиться к IP-адресу\nkaltrix-cli: cannot connect to "
              "127.0.0.1:1: " +
                  std::string(std::strerror(ECONNREFUSED)) + "\n");
}

// No escape sequence with TERM=dumb or NO_COLOR, though stderr is a terminal, and no progress
// bar at all with --quiet; a progress bar with escapes otherwise.
TEST_F(command_line_test, no_escape_sequences_for_a_dumb_terminal) {
    fill(30);
    sim.set_faults("TEST1", {.answer_delay_ms = 60});
    struct case_t {
        std::vector<std::pair<std::string, std::string>> environment;
        bool escapes;
        std::vector<std::string> options{};
    };
    for (const case_t& c : {case_t{{{"TERM", "dumb"}, {"NO_COLOR", ""}}, false},
                            case_t{{{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false},
                            case_t{{{"TERM", "xterm"}, {"NO_COLOR", ""}}, true},
                            case_t{{{"TERM", "xterm"}, {"NO_COLOR", ""}}, false, {"-q"}},
                            case_t{{{"TERM", "xterm"}, {"NO_COLOR", ""}}, false, {"--quiet"}}}) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"read", "0", "--to", "30", "-o", (dir.path() / "g.ART").string()});
        const process_result r = cli(args, {.stderr_terminal = true, .environment = c.environment});
        EXPECT_EQ(r.status, 0) << r.err;
        if (!c.options.empty()) {
            EXPECT_EQ(r.err, "") << "a quiet read that succeeds says nothing";
        }
        EXPECT_EQ(contains(r.err, "\x1b"), c.escapes) << c.environment[0].second << r.err;
        EXPECT_EQ(contains(r.err, "records/s"), c.escapes) << r.err;
    }
}

// A terminal gets table text in its encoding, and no BMP bytes: logo-read refuses before
// connecting and says what to do instead.
TEST_F(command_line_test, terminals_get_text_not_bytes) {
    fill(2);
    int terminal = -1;
    int child_side = -1;
    ASSERT_EQ(::openpty(&terminal, &child_side, nullptr, nullptr, nullptr), 0);
    const exit_result read =
        run_with_stdout(linked({"read", "0", "--to", "2"}), child_side, false, "C.UTF-8");
    EXPECT_EQ(read.status, 0) << read.err;
    std::string shown_text(4096, '\0');
    const ssize_t got = ::read(terminal, shown_text.data(), shown_text.size());
    shown_text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(contains(shown_text, "1;Хлеб;1.00;")) << shown_text;
    EXPECT_FALSE(contains(shown_text, cp("Хлеб"))) << "code page 1251 bytes on a UTF-8 terminal";

    int logo_child_side = -1;
    int logo_terminal = -1;
    ASSERT_EQ(::openpty(&logo_terminal, &logo_child_side, nullptr, nullptr, nullptr), 0);
    const std::size_t connections = sim.server().connections_taken();
    const exit_result logo = run_with_stdout(linked({"logo-read"}), logo_child_side);
    EXPECT_EQ(logo.status, 2);
    EXPECT_EQ(logo.err, "kaltrix-cli: logo-read writes a BMP picture, which a terminal cannot "
                        "show: give --out FILE or redirect standard output\n");
    EXPECT_EQ(sim.server().connections_taken(), connections) << "connected";
    ::close(terminal);
    ::close(logo_terminal);
}

} // namespace
} // namespace kaltrix
