// The command line as its users type it, the programs run as child processes: help for each
// command, --version, suggestions for a mistyped word, "--", the short options.
#include "child_process.h"
#include "plain_files.h"
#include "sim_fixture.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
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

    process_result cli(std::vector<std::string> args) {
        std::vector<std::string> all{"--server", "127.0.0.1", "--port", std::to_string(sim.port()),
                                     "--dev",    "TEST1"};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_process(KALTRIX_CLI_PATH, all);
    }
};

// "--" ends the options; -o, -i and -v stand for --out, --in and --verbose, also as -oFILE.
TEST_F(command_line_test, end_of_options_and_short_options) {
    for (int k = 1; k <= 3; ++k) {
        sim.write_record("TEST1", 0, k, {std::to_string(k), cp("Хлеб"), "1.00"});
    }
    const process_result whole = cli({"read", "0", "--to", "3"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(whole.out.empty());

    EXPECT_EQ(cli({"read", "--to", "3", "--", "0"}).out, whole.out);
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

} // namespace
} // namespace kaltrix
