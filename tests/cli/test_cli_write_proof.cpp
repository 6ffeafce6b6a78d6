// kaltrix-cli write --verify and --backup as a child process against the register simulator
// in this process: a register that keeps fields cut short is found out, and a before-image is
// exactly what the register held and puts it back.
#include "child_process.h"
#include "plain_files.h"
#include "register_files.h"
#include "sim_fixture.h"
#include "temp_dir.h"

#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::process_result;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class cli_write_proof_test : public ::testing::Test {
protected:
    static test::sim_fixture::options registers() {
        test::sim_fixture::options options;
        options.devices = {"DEMO1", "DEMO2"};
        options.sample = true;
        return options;
    }
    test::sim_fixture sim{registers()};
    test::temp_dir dir;
    catalogue tables;
    const t& goods = *tables.find_number(0);

    process_result cli(std::vector<std::string> args) {
        std::vector<std::string> all{"--server", "127.0.0.1", "--port", std::to_string(sim.port())};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_process(KALTRIX_CLI_PATH, all);
    }

    // Goods records 1 ... 5 with names of more than five bytes and their price changed.
    std::string new_goods_file() {
        std::string bytes;
        for (int r = 1; r <= 5; ++r) {
            bytes += std::to_string(900 + r) + ";" + cp("Новий товар ") + std::to_string(r) + ";" +
                     std::to_string(r) + ".50;10;1;1;1;0;1;" + std::to_string(4820000 + r) +
                     ";\r\n";
        }
        const fs::path file = dir.path() / "new.ART";
        test::write_plain(file, bytes);
        return file.string();
    }
};

// --verify against an honest register and one that keeps every field cut to five bytes, with
// the ways of writing it works with.
TEST_F(cli_write_proof_test, verify_names_every_record_the_register_holds_otherwise) {
    struct case_t {
        const char* what;
        std::vector<std::string> options;
        int cut; // the register keeps fields of at most this many bytes; 0: all of them
        int status;
    };
    const std::vector<case_t> cases{
        {"honest", {}, 0, 0},
        {"honest, gathered", {"--gather"}, 0, 0},
        {"cut", {}, 5, 1},
        {"cut, gathered", {"--gather"}, 5, 1},
        {"cut, changed only", {"--changed-only"}, 5, 1},
    };
    const std::string file = new_goods_file();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        for (int r = 1; r <= 5; ++r) {
            sim.write_record("DEMO1", 0, r, {"1", "x"}); // every case starts from the same
        }
        sim.set_faults("DEMO1", {.cut_fields = c.cut});
        std::vector<std::string> args{"--dev", "DEMO1", "write", "0", "--in", file, "--verify"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const process_result r = cli(args);
        sim.clear_faults("DEMO1");
        EXPECT_EQ(r.status, c.status) << r.err;
        for (int record = 1; record <= 5; ++record) {
            EXPECT_EQ(contains(r.err, "kaltrix-cli: record " + std::to_string(record) +
                                          " differs after the write: sent "),
                      c.cut > 0)
                << r.err;
        }
        if (c.cut > 0) {
            EXPECT_TRUE(contains(r.err, ", the register holds 901;Новий;1.50;")) << r.err;
            EXPECT_TRUE(contains(r.err, "kaltrix-cli: verified 5 record(s), 5 differ")) << r.err;
        } else {
            EXPECT_TRUE(contains(r.err, "kaltrix-cli: verified 5 record(s), 0 differ")) << r.err;
        }
    }
    // Over a list of registers, each is read back on its own: only the cutting one fails.
    const fs::path devices = dir.path() / "devices.txt";
    test::write_plain(devices, "DEMO1\nDEMO2\n");
    sim.set_faults("DEMO2", {.cut_fields = 5});
    const process_result r = cli({"write", "0", "--in", file, "--verify", "--devices",
                                  devices.string(), "--report", (dir.path() / "r.csv").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string report = test::read_plain(dir.path() / "r.csv");
    EXPECT_TRUE(contains(report, "DEMO1")) << report;
    EXPECT_TRUE(contains(report, "DEMO2")) << report;
}

// --backup DIR: the file it leaves is the register's records before the write, byte for byte
// as a read gives them, and writing it back restores them; a folder that takes no file stops
// the write before anything is sent.
TEST_F(cli_write_proof_test, a_before_image_equals_the_register_before_and_restores_it) {
    const std::string file = new_goods_file();
    const fs::path images = dir.path() / "images";
    fs::create_directory(images);
    const std::string before = test::expected_table_file(sim, goods, "DEMO1", 1, 5);
    std::vector<std::vector<std::string>> records;
    for (int r = 1; r <= 5; ++r) {
        records.push_back(sim.read_record("DEMO1", 0, r));
    }
    for (const char* changed_only : {"", "--changed-only"}) {
        SCOPED_TRACE(changed_only);
        fs::remove_all(images);
        fs::create_directory(images);
        std::vector<std::string> args{"--dev", "DEMO1", "write",    "0",
                                      "--in",  file,    "--backup", images.string()};
        if (*changed_only != '\0') {
            args.emplace_back(changed_only);
        }
        const process_result w = cli(args);
        ASSERT_EQ(w.status, 0) << w.err;
        const std::vector<std::string> kept = test::files_in(images);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].starts_with("DEMO1-0-") && kept[0].ends_with(".ART")) << kept[0];
        EXPECT_EQ(kept[0].size(), std::string("DEMO1-0-yyyymmdd-hhmmss.ART").size()) << kept[0];
        EXPECT_EQ(test::read_plain(images / kept[0]), before);
        EXPECT_NE(sim.read_record("DEMO1", 0, 1), records[0]); // the write went out

        const process_result undo =
            cli({"--dev", "DEMO1", "write", "0", "--in", (images / kept[0]).string()});
        ASSERT_EQ(undo.status, 0) << undo.err;
        for (int r = 1; r <= 5; ++r) {
            EXPECT_EQ(sim.read_record("DEMO1", 0, r), records[static_cast<std::size_t>(r - 1)]);
        }
    }

    // A folder that takes no file (even from root): nothing is written.
    const std::size_t writes = sim.write_records().size();
    const process_result refused =
        cli({"--dev", "DEMO1", "write", "0", "--in", file, "--backup", "/proc"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(contains(refused.err, "Копия записей перед записью не сохранена: ")) << refused.err;
    EXPECT_EQ(sim.write_records().size(), writes);
    EXPECT_EQ(sim.read_record("DEMO1", 0, 1), records[0]);
    EXPECT_EQ(cli({"write", "0", "--in", file, "--backup", (dir.path() / "none").string()}).status,
              2);
}

} // namespace
} // namespace kaltrix
