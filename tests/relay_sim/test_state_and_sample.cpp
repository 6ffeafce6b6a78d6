// What a register keeps across a restart with a state folder, and the sample data set.
#include "plain_files.h"
#include "raw_client.h"
#include "relay-sim/register_store.h"
#include "relay-sim/relay_server.h"
#include "relay-sim/sample_data.h"
#include "sim_fixture.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kaltrix::test {
namespace {

using namespace std::string_literals;

std::string file_bytes(const std::filesystem::path& path) {
    return read_plain(path);
}

sim_fixture::options with_state(const std::filesystem::path& dir, bool sample = false) {
    sim_fixture::options opts;
    opts.state_dir = dir;
    opts.sample = sample;
    return opts;
}

TEST(relay_sim_state, what_was_written_survives_a_restart) {
    temp_dir dir;
    const std::string name = cp("Хліб \"Київський\"");
    {
        sim_fixture sim(with_state(dir.path()));
        raw_client c(sim.port());
        ASSERT_EQ(c.handshake("TEST1"), "Ready");
        ASSERT_EQ(c.exchange("W0;3;103;" + name + ";12.50;;1;\x80W6;2;1;" + cp("Дякуємо!") + ";"),
                  "\x01\x87\x80!OK\x05");
        sim.stop();
    }
    // The client's own table text format: a line per record, every cell ended by ";", CR LF.
    EXPECT_EQ(file_bytes(dir.path() / "TEST1" / "0.txt"),
              ";;;;;;;;;;\r\n;;;;;;;;;;\r\n103;" + name + ";12.50;;1;0;0;0;0;0;\r\n");
    EXPECT_EQ(file_bytes(dir.path() / "TEST1" / "6.txt"), ";;\r\n1;" + cp("Дякуємо!") + ";\r\n");

    sim_fixture again(with_state(dir.path()));
    raw_client c(again.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_EQ(c.exchange("R0;2;1;").substr(4), "0;2;0;;0;0;0;0;0;0;0;0;\x80"
                                               "0;3;103;" +
                                                   name + ";12.50;;1;0;0;0;0;0;\x80\x05");
    EXPECT_EQ(c.exchange("R6;2;0;").substr(4), "6;2;1;" + cp("Дякуємо!") + ";\x80\x05");
}

TEST(relay_sim_state, each_write_replaces_the_file_and_memory_only_writes_none) {
    temp_dir dir;
    {
        sim_fixture sim;
        sim.write_record("TEST1", 10, 1, {"A"});
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    sim_fixture sim(with_state(dir.path()));
    sim.write_record("TEST1", 10, 2, {"B"});
    EXPECT_EQ(file_bytes(dir.path() / "TEST1" / "10.txt"), ";\r\nB;\r\n");
    sim.write_record("TEST1", 10, 1, {"A"});
    EXPECT_EQ(file_bytes(dir.path() / "TEST1" / "10.txt"), "A;\r\nB;\r\n");
    // Only the file itself: no temporary left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.path() / "TEST1")) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(relay_sim_state, a_state_file_replaces_the_sample_for_its_table_only) {
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "TEST1");
    std::ofstream(dir.path() / "TEST1" / "10.txt", std::ios::binary) << "X;\r\n;\r\nZ;\r\n";
    sim_fixture sim(with_state(dir.path(), true));
    EXPECT_EQ(sim.read_record("TEST1", 10, 1)[0], "X");
    EXPECT_EQ(sim.read_record("TEST1", 10, 2)[0], ""); // a bare line: never written
    EXPECT_EQ(sim.read_record("TEST1", 10, 3)[0], "Z");
    EXPECT_EQ(sim.read_record("TEST1", 10, 4)[0], "");   // the sample's fourth department is gone
    EXPECT_EQ(sim.read_record("TEST1", 0, 1)[0], "101"); // goods still from the sample
}

// Registers start from tables they share until they write them: a write, a state file or a
// fresh start of one must never show in another.
TEST(relay_sim_sample, registers_started_alike_keep_their_writes_apart) {
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "C");
    std::ofstream(dir.path() / "C" / "10.txt", std::ios::binary) << "X;\r\n";
    sim::register_store store(dir.path());
    for (const char* id : {"A", "B", "C"}) {
        store.add_device(id, true);
    }
    store.add_device("E");
    const auto goods = [&](const char* id) { return store.read_record(id, 0, 1).value().at(0); };
    const auto department = [&](const char* id) {
        return store.read_record(id, 10, 1).value().at(0);
    };
    ASSERT_TRUE(store.write_record("A", 0, 1, {"999"}));
    ASSERT_TRUE(store.write_record("E", 10, 1, {"Y"}));
    EXPECT_EQ(goods("A"), "999");
    EXPECT_EQ(goods("B"), "101");
    EXPECT_EQ(goods("C"), "101");
    EXPECT_EQ(goods("E"), "0");
    EXPECT_EQ(department("C"), "X"); // its state file, for its register only
    EXPECT_EQ(department("B"), cp("Хлібобулочні вироби"));
    EXPECT_EQ(department("E"), "Y");

    // Without a state folder a register started afresh holds the sample again, and a write
    // after that to another stays that one's.
    sim::register_store memory;
    memory.add_device("A", true);
    memory.add_device("B", true);
    ASSERT_TRUE(memory.write_record("A", 0, 1, {"999"}));
    memory.add_device("A", true);
    ASSERT_TRUE(memory.write_record("B", 0, 1, {"777"}));
    EXPECT_EQ(memory.read_record("A", 0, 1).value().at(0), "101");
    EXPECT_EQ(memory.read_record("B", 0, 1).value().at(0), "777");
    EXPECT_EQ(goods("B"), "101"); // and nothing of it in the other store
}

TEST(relay_sim_sample, goods_operators_lines_payments_departments) {
    sim_fixture::options opts;
    opts.sample = true;
    sim_fixture sim(opts);
    const auto first = sim.read_record("TEST1", 0, 1);
    EXPECT_EQ(first, (std::vector<std::string>{"101", cp("Хліб білий"), "12.50", "120", "1", "1",
                                               "1", "0", "1", "4820000001014"}));
    // 40 goods, each with a valid EAN-13 check digit.
    for (int r = 1; r <= 40; ++r) {
        const std::string code = sim.read_record("TEST1", 0, r)[9];
        ASSERT_EQ(code.size(), 13U) << r;
        int sum = 0;
        for (std::size_t i = 0; i < 13; ++i) {
            sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
        }
        EXPECT_EQ(sum % 10, 0) << code;
    }
    EXPECT_EQ(sim.read_record("TEST1", 0, 41)[0], "0");
    EXPECT_EQ(sim.read_record("TEST1", 3, 1)[1], cp("Адміністратор"));
    EXPECT_EQ(sim.read_record("TEST1", 6, 1)[1], cp("УКРПОШТА"));
    EXPECT_EQ(sim.read_record("TEST1", 9, 1)[2], cp("ГОТІВКА"));
    EXPECT_EQ(sim.read_record("TEST1", 10, 8)[0], cp("Періодика"));
}

TEST(relay_sim_sample, logo_of_384_by_96_dots_over_the_wire) {
    sim_fixture::options opts;
    opts.sample = true;
    sim_fixture sim(opts);
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_EQ(c.exchange("R5;1;;").substr(4), "5;1;1;384;96;0;1;1;0;0;0;1;50;2;\x80\x05");

    // Unpack the 192 records as the client does: 24 values, bit 7 first, 1 = black.
    const std::vector<std::uint8_t> expected = sim::sample_logo_dots();
    ASSERT_EQ(expected.size(), 384U * 96U);
    std::vector<std::uint8_t> dots;
    for (int k = 1; k <= 192; ++k) {
        const std::vector<std::string> values = sim.read_record("TEST1", 136, k);
        ASSERT_EQ(values.size(), 24U);
        for (const std::string& v : values) {
            const int byte = std::stoi(v);
            ASSERT_GE(byte, 0);
            ASSERT_LE(byte, 255);
            for (int bit = 7; bit >= 0; --bit) {
                dots.push_back(static_cast<std::uint8_t>((byte >> bit) & 1));
            }
        }
    }
    EXPECT_EQ(dots, expected);
    // A picture one can see: the frame's corners, blank inside it, and some ink in the middle.
    auto at = [&dots](int x, int y) { return dots[static_cast<std::size_t>(y * 384 + x)]; };
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(383, 95), 1);
    EXPECT_EQ(at(5, 5), 0);
    int ink = 0;
    for (int y = 10; y < 86; ++y) {
        for (int x = 10; x < 374; ++x) {
            ink += at(x, y);
        }
    }
    EXPECT_GT(ink, 2000);
    EXPECT_LT(ink, 364 * 76 / 2);
    // The first record holds the top frame line: every dot black.
    std::string all_black = "136;1;";
    for (int i = 0; i < 24; ++i) {
        all_black += "255;";
    }
    EXPECT_EQ(c.exchange("R136;1;0;"), raw_frame(all_black + "\x80"));
}

} // namespace
} // namespace kaltrix::test
