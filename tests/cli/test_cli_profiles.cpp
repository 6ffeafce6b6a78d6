// kaltrix-cli profile-read, profile-diff and profile-write as a child process against the
// register simulator in this process: a profile against the single reads of its tables, a
// profile put on a blank register, the tables it must leave alone, refusals before
// connecting, a read cut short, and a fleet; the table lists on their own.
#include "child_process.h"
#include "plain_files.h"

#include "app/register_profile.h"
#include "cli/cli.h"
#include "cli/profile_commands.h"
#include "logo/logo_codec.h"
#include "sim_fixture.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::process_options;
using test::process_result;
using test::read_plain;
using test::write_plain;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The verdict profile-diff gives a table ("same", "2 records differ", ...), by its name in
// the first field; "" when it names the table nowhere.
std::string verdict(const std::string& out, const std::string& table) {
    for (const std::string& line : lines_of(out)) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        if (first != std::string::npos && second != std::string::npos &&
            line.substr(0, first) == table && line.find('\t', second + 1) == std::string::npos) {
            return line.substr(second + 1);
        }
    }
    return {};
}

class cli_profiles_test : public ::testing::Test {
protected:
    static test::sim_fixture::options registers() {
        test::sim_fixture::options options;
        options.devices = {"BLANK"};
        // A fleet's register may wait its turn on an open link for longer than the default
        // idle limit when the machine is loaded; profiles are not about idle links.
        options.idle_timeout_s = 0;
        return options;
    }

    cli_profiles_test() { sim.server().store().add_device("REF", true); }

    test::sim_fixture sim{registers()};
    test::temp_dir dir;
    catalogue tables;

    process_result cli(std::vector<std::string> args, const process_options& options = {}) {
        std::vector<std::string> all{"--server", "127.0.0.1", "--port", std::to_string(sim.port())};
        all.insert(all.end(), args.begin(), args.end());
        // A profile command loads the picture module, whose Qt threads are still winding down
        // at exit; under a loaded machine LeakSanitizer's tracer then crashes the child
        // ("Tracer caught signal 11") though nothing leaked. The profile code's leaks are
        // checked in-process by the core's tests; here the child only answers for its output.
        process_options quiet = options;
        quiet.environment.emplace_back("ASAN_OPTIONS",
                                       "detect_leaks=0:abort_on_error=1:strict_string_checks=1");
        return test::run_process(KALTRIX_CLI_PATH, all, quiet);
    }

    // The reference register's profile, taken with the arguments after the folder.
    fs::path reference(std::vector<std::string> more = {}) {
        const fs::path out = dir.path() / "reference";
        std::vector<std::string> args{"--dev", "REF", "profile-read", "--out", out.string()};
        args.insert(args.end(), more.begin(), more.end());
        const process_result r = cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }

    std::set<std::int32_t> writable_numbers() const {
        std::set<std::int32_t> numbers;
        for (const catalogue_entry& entry : catalogue_entries()) {
            if (entry.access[1] != 0) {
                numbers.insert(entry.table_number);
            }
        }
        return numbers;
    }
};

// Every table of the profile is byte for byte what a single read of it saves, the logo what
// logo-read saves, and profile.ini names each with its records and access.
TEST_F(cli_profiles_test, profile_read_equals_single_reads_of_every_table) {
    const fs::path profile = reference();
    const profile_reading reading = load_profile(profile);
    ASSERT_TRUE(reading.profile) << reading.problem;
    EXPECT_EQ(reading.profile->identifier, "REF");
    EXPECT_EQ(reading.profile->tables.size(), catalogue_entries().size());
    std::vector<std::string> expected_files{"profile.ini"};
    for (const profile_entry& entry : reading.profile->tables) {
        expected_files.push_back(entry.file);
        const fs::path single = dir.path() / ("single" + entry.file);
        const std::vector<std::string> read =
            entry.number == logo_table_number
                ? std::vector<std::string>{"--dev", "REF", "logo-read", "--out", single.string()}
                : std::vector<std::string>{"--dev", "REF",
                                           "read",  std::to_string(entry.number),
                                           "--out", single.string()};
        const process_result r = cli(read);
        ASSERT_EQ(r.status, 0) << entry.number << ": " << r.err;
        EXPECT_EQ(read_plain(profile / entry.file), read_plain(single)) << entry.number;
        const t& table = *tables.find_number(entry.number);
        EXPECT_EQ(entry, profile_entry_of(table, entry.number == logo_table_number
                                                     ? logo_record_count(384, 96)
                                                     : table.get_record_count()));
    }
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(test::files_in(profile), expected_files) << "and the listing sorts by number";
    EXPECT_EQ(test::files_in(dir.path()).size(), 1 + catalogue_entries().size())
        << "no temporary folder left beside it";
}

// --tables takes numbers, ranges and the logo; a second read replaces the profile whole.
TEST_F(cli_profiles_test, tables_list_and_a_profile_replaced_whole) {
    const fs::path profile = reference({"--tables", "0,3,5-10,logo"});
    EXPECT_EQ(test::files_in(profile),
              (std::vector<std::string>{"000.ART", "003.OPR", "005.PAC", "006.HFT", "007.txt",
                                        "009.OPL", "010.OTD", "136.BMP", "profile.ini"}));
    reference({"--tables", "2"});
    EXPECT_EQ(test::files_in(profile), (std::vector<std::string>{"002.PAK", "profile.ini"}));

    // A folder that holds anything but a profile is never replaced.
    const fs::path other = dir.path() / "other";
    fs::create_directory(other);
    write_plain(other / "notes.txt", "mine");
    const process_result r =
        cli({"--dev", "REF", "profile-read", "--out", other.string(), "--tables", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "holds no profile")) << r.err;
    EXPECT_EQ(test::files_in(other), std::vector<std::string>{"notes.txt"});
}

// Written onto a blank register, the profile leaves every writable table equal to it, writes
// nothing into a read-only table and names those once; profile-diff then says "same" for every
// writable table and exits 0. A record changed afterwards makes it exit 1 and name the table.
TEST_F(cli_profiles_test, profile_written_onto_a_blank_register_compares_the_same) {
    const fs::path profile = reference();
    sim.write_record("BLANK", 33, 1, {"SERIAL-7"});

    const process_result before = cli({"--dev", "BLANK", "profile-diff", profile.string()});
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(verdict(before.out, "0"), "40 records differ") << before.out;

    const process_result write =
        cli({"--dev", "BLANK", "profile-write", profile.string(), "--gather"});
    ASSERT_EQ(write.status, 0) << write.err;
    const std::string named =
        "kaltrix-cli: read-only, not written: 33,34,35,36,37,65,74,75,76,77,78\n";
    EXPECT_TRUE(write.err.starts_with(named)) << write.err;
    EXPECT_EQ(write.err.find("read-only", named.size()), std::string::npos) << "named once";
    for (const std::string& record : sim.write_records()) {
        const std::int32_t number = std::stoi(record.substr(1, record.find(';') - 1));
        EXPECT_TRUE(writable_numbers().contains(number)) << record;
    }
    EXPECT_EQ(sim.read_record("BLANK", 33, 1), std::vector<std::string>{"SERIAL-7"});

    const process_result after = cli({"--dev", "BLANK", "profile-diff", profile.string()});
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    for (const catalogue_entry& entry : catalogue_entries()) {
        const std::string name = entry.table_number == logo_table_number
                                     ? std::string("logo")
                                     : std::to_string(entry.table_number);
        EXPECT_EQ(verdict(after.out, name),
                  entry.access[1] != 0 ? "same" : "read-only, not compared")
            << name;
    }

    std::vector<std::string> operator_record = sim.read_record("BLANK", 3, 2);
    operator_record[1] = cp("Інший");
    sim.write_record("BLANK", 3, 2, operator_record);
    const process_result changed =
        cli({"--dev", "BLANK", "profile-diff", profile.string(), "--details"});
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(verdict(changed.out, "3"), "1 records differ") << changed.out;
    EXPECT_TRUE(contains(changed.out, "\n3\t2\t"))
        << "the record after the table's line: " << changed.out;
    EXPECT_TRUE(contains(changed.out, ";Інший;0;\n")) << changed.out;
    EXPECT_TRUE(contains(changed.out, "tables: 52, same: 40, differ: 1, not compared: 11\n"))
        << changed.out;
}

// --except leaves a table as the register holds it, and --changed-only writes only what
// differs (the logo not at all once it is the profile's).
TEST_F(cli_profiles_test, except_and_changed_only) {
    const fs::path profile = reference({"--tables", "0-10,logo"});
    sim.write_record("BLANK", 3, 1, {"77", cp("Своя"), "1"});
    const process_result r =
        cli({"--dev", "BLANK", "profile-write", profile.string(), "--except", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim.read_record("BLANK", 3, 1), (std::vector<std::string>{"77", cp("Своя"), "1"}));
    const process_result diff = cli({"--dev", "BLANK", "profile-diff", profile.string()});
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_NE(verdict(diff.out, "3"), "same");
    EXPECT_EQ(verdict(diff.out, "0"), "same");
    EXPECT_EQ(verdict(diff.out, "logo"), "same");

    const std::size_t frames_before = sim.write_records().size();
    std::vector<std::string> goods = sim.read_record("REF", 0, 7);
    goods[2] = "9.99";
    sim.write_record("BLANK", 0, 7, goods);
    const process_result again =
        cli({"--dev", "BLANK", "profile-write", profile.string(), "--changed-only"});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<std::string> records = sim.write_records();
    const std::vector<std::string> sent(
        records.begin() + static_cast<std::ptrdiff_t>(frames_before), records.end());
    // Table 0 differed in its seventh record, table 3, left out before, in the five the
    // profile fills; the logo not at all.
    ASSERT_EQ(sent.size(), 6u) << testing::PrintToString(sent);
    EXPECT_TRUE(sent[0].starts_with("W0;7;" + goods[0] + ";")) << sent[0];
    for (int k = 1; k <= 5; ++k) {
        EXPECT_TRUE(sent[static_cast<std::size_t>(k)].starts_with("W3;" + std::to_string(k) + ";"))
            << sent[static_cast<std::size_t>(k)];
    }
    EXPECT_TRUE(contains(again.err, "the logo is the profile's already")) << again.err;
}

// --backup keeps what a profile write overwrites as a profile of its own: written back, it
// leaves the register as it was. --verify reads every table back, the logo too, and names
// what the register kept otherwise.
TEST_F(cli_profiles_test, backup_is_a_profile_that_undoes_the_write_and_verify_reads_back) {
    const fs::path a = reference({"--tables", "3,6,33,logo"});
    // A blank register's tables; it has no logo to take.
    const fs::path blank = dir.path() / "blank";
    const process_result taken =
        cli({"--dev", "BLANK", "profile-read", "--out", blank.string(), "--tables", "3,6,33"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    const fs::path images = dir.path() / "images";
    fs::create_directory(images);
    const auto backup = [&](const std::string& device, const fs::path& profile) {
        const std::vector<std::string> before = test::files_in(images);
        const process_result r = cli({"--dev", device, "profile-write", profile.string(),
                                      "--backup", images.string(), "--verify", "--gather"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> now = test::files_in(images);
        std::vector<std::string> added;
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        EXPECT_EQ(added.size(), 1u) << testing::PrintToString(now);
        const fs::path image = images / (added.empty() ? std::string("?") : added.front());
        EXPECT_TRUE(added.empty() || added.front().starts_with(device + "-profile-"));
        EXPECT_TRUE(contains(r.err, "the tables before the write are in " + image.string() + "\n"))
            << r.err;
        return std::pair{image, r.err};
    };
    const auto numbers_of = [](const fs::path& profile) {
        const profile_reading reading = load_profile(profile);
        EXPECT_TRUE(reading.profile) << reading.problem;
        std::vector<std::int32_t> numbers;
        for (const profile_entry& entry :
             reading.profile ? reading.profile->tables : std::vector<profile_entry>{}) {
            numbers.push_back(entry.number);
        }
        return numbers;
    };

    // The blank tables over the reference register's, and back.
    const auto [image, said] = backup("REF", blank);
    EXPECT_TRUE(contains(said, "verified 30 record(s), 0 differ")) << said;
    EXPECT_EQ(numbers_of(image), (std::vector<std::int32_t>{3, 6}))
        << "what the write overwrote, the read-only table 33 not";
    EXPECT_EQ(cli({"--dev", "REF", "profile-diff", a.string()}).status, 1);
    const process_result undo = cli({"--dev", "REF", "profile-write", image.string()});
    ASSERT_EQ(undo.status, 0) << undo.err;
    const process_result diff = cli({"--dev", "REF", "profile-diff", a.string()});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    for (const char* table : {"3", "6", "logo"}) {
        EXPECT_EQ(verdict(diff.out, table), "same") << table << diff.out;
    }

    // A logo the register holds is kept too; one it does not hold cannot be.
    const auto [kept, kept_said] = backup("REF", a);
    EXPECT_EQ(numbers_of(kept), (std::vector<std::int32_t>{3, 6, logo_table_number}));
    EXPECT_EQ(cli({"profile-diff", kept.string(), a.string()}).status, 0);
    const auto [no_logo, no_logo_said] = backup("BLANK", a);
    EXPECT_EQ(numbers_of(no_logo), (std::vector<std::int32_t>{3, 6}));
    EXPECT_TRUE(contains(no_logo_said, "the register holds no logo; the profile holds none"))
        << no_logo_said;
    ASSERT_EQ(cli({"--dev", "BLANK", "profile-write", no_logo.string()}).status, 0);
    const process_result blank_again = cli({"--dev", "BLANK", "profile-diff", blank.string()});
    EXPECT_EQ(blank_again.status, 0) << blank_again.out << blank_again.err;

    // A register that keeps every field cut to five bytes: the write is named as failed.
    sim.set_faults("BLANK", {.cut_fields = 5});
    const process_result verified =
        cli({"--dev", "BLANK", "profile-write", a.string(), "--verify", "--except", "6"});
    EXPECT_EQ(verified.status, 1) << verified.err;
    EXPECT_TRUE(contains(verified.err, "differs after the write")) << verified.err;
    EXPECT_TRUE(contains(verified.err, "tables not written: 3")) << verified.err;

    // A folder for the before-images that is not there: refused before connecting.
    const std::size_t connections = sim.server().connections_taken();
    const process_result nowhere = cli(
        {"--dev", "REF", "profile-write", a.string(), "--backup", (dir.path() / "none").string()});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_TRUE(contains(nowhere.err, "--backup: no folder")) << nowhere.err;
    EXPECT_EQ(sim.server().connections_taken(), connections);
}

// A profile that lacks a file, whose file does not fit its table, or that is no profile, is
// refused before anything is connected.
TEST_F(cli_profiles_test, a_profile_with_a_missing_or_wrong_file_is_refused_before_connecting) {
    const fs::path good = reference({"--tables", "0,3,logo"});
    const std::size_t connections = sim.server().connections_taken();
    struct damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
        const char* message;
    };
    const std::vector<damage> cases{
        {"a table file missing", [](const fs::path& p) { fs::remove(p / "003.OPR"); },
         "the profile is incomplete"},
        {"the logo missing", [](const fs::path& p) { fs::remove(p / "136.BMP"); },
         "the profile is incomplete"},
        {"no profile.ini", [](const fs::path& p) { fs::remove(p / "profile.ini"); },
         "holds no profile"},
        {"records cut off",
         [](const fs::path& p) {
             const std::string bytes = read_plain(p / "000.ART");
             write_plain(p / "000.ART", bytes.substr(0, bytes.size() / 2));
         },
         "does not fit table 0"},
        {"another table's file",
         [](const fs::path& p) {
             fs::copy_file(p / "000.ART", p / "003.OPR", fs::copy_options::overwrite_existing);
         },
         "does not fit table 3"},
        {"not text", [](const fs::path& p) { write_plain(p / "003.OPR", std::string("\0\1", 2)); },
         "does not fit table 3"},
        {"a picture that is none", [](const fs::path& p) { write_plain(p / "136.BMP", "BM?"); },
         "table logo of the profile is refused"},
    };
    for (const damage& c : cases) {
        const fs::path copy = dir.path() / "damaged";
        fs::remove_all(copy);
        fs::copy(good, copy);
        c.apply(copy);
        const process_result r = cli({"--dev", "BLANK", "profile-write", copy.string()});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(contains(r.err, c.message)) << c.name << ": " << r.err;
        EXPECT_EQ(sim.server().connections_taken(), connections) << c.name;
    }
    EXPECT_TRUE(sim.write_records().empty());
}

// Ctrl-C in the middle of a profile read leaves neither the profile nor its temporary folder.
TEST_F(cli_profiles_test, an_interrupted_profile_read_leaves_no_folder) {
    // The first tables come at once, then every answer late, so that Ctrl-C comes with
    // tables already saved in the temporary folder.
    sim.set_faults("REF", {.answer_delay_ms = 300, .faults_from_frame = 4});
    const fs::path out = dir.path() / "cut";
    std::atomic<pid_t> child{0};
    std::atomic<bool> saw_tables{false};
    std::thread interrupter([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            for (auto item = fs::directory_iterator(dir.path(), ec);
                 !ec && item != fs::directory_iterator(); item.increment(ec)) {
                if (!item->path().filename().string().starts_with(".cut.partial-") || child == 0) {
                    continue;
                }
                std::error_code inner;
                const auto files = std::distance(fs::directory_iterator(item->path(), inner),
                                                 fs::directory_iterator());
                if (!inner && files >= 2) {
                    saw_tables = true;
                    ::kill(child, SIGINT);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    process_options options;
    options.on_err = [&child](pid_t pid, const std::string&) { child = pid; };
    const process_result r = cli(
        {"--verbose", "--dev", "REF", "profile-read", "--out", out.string(), "--tables", "2-10"},
        options);
    interrupter.join();
    ASSERT_TRUE(saw_tables) << r.err;
    EXPECT_EQ(r.status, 130) << "as a program ended by Ctrl-C";
    EXPECT_TRUE(contains(r.err, "no profile saved")) << r.err;
    EXPECT_TRUE(test::files_in(dir.path()).empty())
        << testing::PrintToString(test::files_in(dir.path()));
}

// A profile goes to ten registers with --devices, the report naming each one's tables written,
// skipped and failed; profile-diff over the same list then finds all ten the same.
TEST_F(cli_profiles_test, a_fleet_of_ten_registers_written_and_then_compared) {
    const fs::path profile = reference({"--tables", "0,3,5,6,9,10,33,logo"});
    std::string list;
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "F" + std::to_string(i);
        sim.server().store().add_device(name);
        list += name + "\n";
    }
    const fs::path devices = dir.path() / "fleet.txt";
    write_plain(devices, list);
    const fs::path report = dir.path() / "report.csv";
    const process_result write = cli({"--devices", devices.string(), "--report", report.string(),
                                      "profile-write", profile.string()});
    ASSERT_EQ(write.status, 0) << write.err;
    const std::string csv = read_plain(report);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(contains(csv, "\nF" + std::to_string(i) + ",ok,")) << csv;
    }
    EXPECT_EQ(lines_of(csv).size(), 11u) << csv;
    EXPECT_TRUE(contains(csv, "written: 0,3,5,6,9,10,logo; skipped: 33; failed: none")) << csv;

    const process_result diff =
        cli({"--devices", devices.string(), "profile-diff", profile.string()});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(contains(diff.out, "F" + std::to_string(i) +
                                           "\ttables: 8, same: 7, differ: 0, not compared: 1\n"))
            << diff.out;
    }

    // profile-read over the list: a profile folder a register.
    const fs::path profiles = dir.path() / "profiles";
    const process_result read = cli({"--devices", devices.string(), "profile-read", "--out-dir",
                                     profiles.string(), "--tables", "3,logo"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(test::files_in(profiles).size(), 10u);
    const process_result pair =
        cli({"profile-diff", (profiles / "F1").string(), (profiles / "F7").string()});
    EXPECT_EQ(pair.status, 0) << pair.out << pair.err;
    EXPECT_EQ(verdict(pair.out, "3"), "same") << pair.out;
    EXPECT_EQ(verdict(pair.out, "logo"), "same") << pair.out;
}

// Two profiles compared without a register: a record changed in one file is named.
TEST_F(cli_profiles_test, two_profiles_compared_without_a_register) {
    const fs::path first = reference({"--tables", "3,6"});
    const fs::path second = dir.path() / "second";
    fs::copy(first, second);
    std::string bytes = read_plain(second / "006.HFT");
    bytes.insert(0, "!");
    write_plain(second / "006.HFT", bytes);
    const process_result r = cli({"profile-diff", first.string(), second.string(), "--details"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(verdict(r.out, "3"), "same") << r.out;
    EXPECT_EQ(verdict(r.out, "6"), "1 records differ") << r.out;
    EXPECT_TRUE(contains(r.out, "\n6\t1\t")) << r.out;
    EXPECT_EQ(lines_of(r.out).size(), 4u) << r.out;
    EXPECT_EQ(sim.server().connections_taken(), 1U) << "the one reference read";
}

// The simulator saves a register as the profile profile-read takes of it, and a register
// started from a profile holds every table, read-only ones and the logo included, as the
// register it was taken from.
TEST_F(cli_profiles_test, the_simulator_saves_and_starts_registers_from_profiles) {
    const fs::path taken = reference();
    const fs::path saved = dir.path() / "saved";
    ASSERT_TRUE(sim.server().store().save_profile("REF", saved));
    const profile_reading a = load_profile(taken);
    const profile_reading b = load_profile(saved);
    ASSERT_TRUE(a.profile && b.profile) << a.problem << b.problem;
    EXPECT_EQ(a.profile->tables, b.profile->tables);
    for (const profile_entry& entry : a.profile->tables) {
        if (entry.number != logo_table_number) {
            EXPECT_EQ(read_plain(taken / entry.file), read_plain(saved / entry.file))
                << entry.number;
        }
    }
    const process_result pair = cli({"profile-diff", taken.string(), saved.string()});
    EXPECT_EQ(pair.status, 0) << pair.out << pair.err;
    EXPECT_EQ(verdict(pair.out, "logo"), "same") << pair.out;

    // As far as a read of it goes: table 83's last two of 34 columns are beyond any read.
    sim.server().store().add_device_from_profile("COPY", saved);
    const auto as_read = [](std::vector<std::string> fields) {
        if (fields.size() > static_cast<std::size_t>(read_record_items)) {
            fields.resize(static_cast<std::size_t>(read_record_items));
        }
        return fields;
    };
    for (const catalogue_entry& entry : catalogue_entries()) {
        for (int k = 1; k <= entry.records; ++k) {
            ASSERT_EQ(as_read(sim.read_record("COPY", entry.table_number, k)),
                      as_read(sim.read_record("REF", entry.table_number, k)))
                << entry.table_number << ":" << k;
        }
    }
    fs::remove(saved / "003.OPR");
    EXPECT_THROW(sim.server().store().add_device_from_profile("BAD", saved), std::invalid_argument);
}

// The program: --save-profiles saves every register when it stops, --profile starts one from
// such a folder, and a profile that cannot be one ends it with status 1.
TEST_F(cli_profiles_test, the_simulator_program_saves_and_takes_profiles) {
    const fs::path saved = dir.path() / "registers";
    process_options stop_at_once;
    // A trace that cannot be opened makes it say so on stderr as it starts: the moment to stop
    // it, SIGTERM then waiting for it however soon it comes.
    stop_at_once.on_err = [](pid_t pid, const std::string&) { ::kill(pid, SIGTERM); };
    const fs::path no_trace = dir.path() / "no" / "trace.txt";
    const process_result save =
        test::run_process(KALTRIX_RELAY_SIM_PATH,
                          {"--listen", "127.0.0.1:0", "--device", "S1", "--sample", "--trace",
                           no_trace.string(), "--save-profiles", saved.string()},
                          stop_at_once);
    EXPECT_EQ(save.status, 0) << save.err;
    ASSERT_TRUE(load_profile(saved / "S1").profile) << save.err;

    const process_result start = test::run_process(
        KALTRIX_RELAY_SIM_PATH,
        {"--listen", "127.0.0.1:0", "--profile", "P1=" + (saved / "S1").string(), "--trace",
         no_trace.string(), "--save-profiles", (dir.path() / "again").string()},
        stop_at_once);
    EXPECT_EQ(start.status, 0) << start.err;
    EXPECT_EQ(test::files_in(dir.path() / "again" / "P1"), test::files_in(saved / "S1"));
    EXPECT_EQ(read_plain(dir.path() / "again" / "P1" / "000.ART"),
              read_plain(saved / "S1" / "000.ART"));

    const process_result bad =
        test::run_process(KALTRIX_RELAY_SIM_PATH,
                          {"--listen", "127.0.0.1:0", "--profile", "P1=" + dir.path().string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "holds no profile")) << bad.err;
    for (const char* wrong : {"P1", "=dir", "ABCDEFGHIJ=dir", "P1="}) {
        EXPECT_EQ(test::run_process(KALTRIX_RELAY_SIM_PATH, {"--profile", wrong}).status, 2)
            << wrong;
    }
}

TEST(table_list, numbers_ranges_and_the_logo) {
    using cli::parse_table_list;
    EXPECT_EQ(parse_table_list("0,3,5-10,logo", "tables"),
              (std::set<std::int32_t>{0, 3, 5, 6, 7, 9, 10, 136}));
    EXPECT_EQ(parse_table_list(" 136 , 2", "tables"), (std::set<std::int32_t>{2, 136}));
    EXPECT_EQ(parse_table_list("30-40", "except"), (std::set<std::int32_t>{33, 34, 35, 36, 37}));
    for (const char* wrong : {"", "1", "x", "5-", "-3", "22-32", "0,,3", "logo2"}) {
        EXPECT_THROW(parse_table_list(wrong, "tables"), cli::usage_error) << wrong;
    }
}

} // namespace
} // namespace kaltrix
