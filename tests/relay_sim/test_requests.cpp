// The simulator's handshake and its read and write requests, seen from a raw socket.
#include "raw_client.h"
#include "sim_fixture.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace kaltrix::test {
namespace {

using namespace std::string_literals;

std::string goods_empty(int record) {
    // Every column "0" except "Название", which is flagged.
    return "0;" + std::to_string(record) + ";0;;0;0;0;0;0;0;0;0;";
}

struct handshake_case {
    const char* name;
    std::string message; // the nine bytes sent
    std::string answer;
    bool closes;
};

class handshake : public ::testing::TestWithParam<handshake_case> {};

TEST_P(handshake, answers_by_identifier) {
    sim_fixture::options opts;
    opts.devices = {"TEST1", "ABCDEFGHI"};
    sim_fixture sim(opts);
    raw_client client(sim.port());
    ASSERT_EQ(GetParam().message.size(), 9U);
    client.send(GetParam().message);
    EXPECT_EQ(client.read_bytes(GetParam().answer.size()), GetParam().answer);
    if (GetParam().closes) {
        EXPECT_TRUE(client.wait_closed());
    } else {
        // Still serving: a frame gets its answer on the same connection.
        EXPECT_EQ(client.exchange("R1;1;0;"), "\x01\x85\x80!\x05");
    }
}

INSTANTIATE_TEST_SUITE_P(
    relay_sim, handshake,
    ::testing::Values(
        handshake_case{"short_identifier_zero_filled", "TEST1\0\0\0\0"s, "Ready", false},
        handshake_case{"nine_bytes_no_zero", "ABCDEFGHI", "Ready", false},
        handshake_case{"identifier_ends_at_first_zero", "TEST1\0XYZ"s, "Ready", false},
        handshake_case{"unknown_identifier", "NOPE\0\0\0\0\0"s, "Unknown", true},
        handshake_case{"case_matters", "test1\0\0\0\0"s, "Unknown", true},
        handshake_case{"empty_identifier", std::string(9, '\0'), "Unknown", true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

class requests : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(client.handshake(sim.device()), "Ready"); }
    sim_fixture sim;
    raw_client client{sim.port()};
};

TEST_F(requests, batch_read_of_goods_is_fourteen_records_byte_for_byte) {
    sim.write_record(
        "TEST1", 0, 1,
        {"101", cp("Хліб білий"), "12.50", "120", "1", "1", "1", "0", "1", "4820000001014"});
    sim.write_record("TEST1", 0, 2, {"102", cp("Батон")}); // the rest never written
    std::string payload = "0;1;101;" + cp("Хліб білий") + ";12.50;120;1;1;1;0;1;4820000001014;\x80";
    payload += "0;2;102;" + cp("Батон") + ";0;0;0;0;0;0;0;0;\x80";
    for (int r = 3; r <= 14; ++r) {
        payload += goods_empty(r) + "\x80";
    }
    payload += '\x05';
    const std::string answer = client.exchange("R0;1;13;");
    ASSERT_GE(answer.size(), 4U);
    EXPECT_EQ(raw_length(answer), static_cast<int>(answer.size()));
    EXPECT_EQ(answer[0], '\x01');
    EXPECT_EQ(answer[3], '!');
    EXPECT_EQ(answer.substr(4), payload);
}

TEST_F(requests, receipt_parameters_without_count_give_one_record) {
    EXPECT_EQ(client.exchange("R5;1;;"), raw_frame("5;1;0;0;0;0;0;0;0;0;0;0;0;0;\x80"));
    sim.write_record("TEST1", 5, 1, {"1", "384", "96"});
    EXPECT_EQ(client.exchange("R5;1;;").substr(4), "5;1;1;384;96;0;0;0;0;0;0;0;0;0;\x80\x05");
}

TEST_F(requests, answers_end_early_at_the_table_end_and_unknown_tables_have_no_record) {
    // Table 3 has 30 records: 28, 29, 30 and nothing after.
    EXPECT_EQ(client.exchange("R3;28;13;").substr(4), "3;28;0;;0;\x80"
                                                      "3;29;0;;0;\x80"
                                                      "3;30;0;;0;\x80\x05");
    EXPECT_EQ(client.exchange("R3;31;0;"), "\x01\x85\x80!\x05");
    EXPECT_EQ(client.exchange("R1;1;5;"), "\x01\x85\x80!\x05");    // no table 1
    EXPECT_EQ(client.exchange("Rx;1;5;"), "\x01\x85\x80!\x05");    // malformed
    EXPECT_EQ(client.exchange("R10;1;"), raw_frame("10;1;;\x80")); // count left out: one record
}

// Found by fuzz_sim_requests: a first record and a count at the ends of the 64-bit range
// summed past it. The range asked for ends with the table.
TEST_F(requests, read_requests_with_the_largest_numbers_are_answered) {
    const std::string all_thirty = client.exchange("R3;1;29;");
    ASSERT_EQ(raw_length(all_thirty), static_cast<int>(all_thirty.size()));
    const struct {
        const char* request;
        std::string answer;
    } cases[] = {
        {"R3;9223372036854775807;9223372036854775807;", raw_frame("")},
        {"R3;-9223372036854775808;9223372036854775807;", raw_frame("")},
        {"R3;1;9223372036854775807;", all_thirty},
        {"R3;29;9223372036854775807;", raw_frame("3;29;0;;0;\x80"
                                                 "3;30;0;;0;\x80")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.exchange(c.request), c.answer) << c.request;
    }
}

TEST_F(requests, the_logo_table_keeps_twenty_four_values) {
    std::vector<std::string> values;
    std::string text = "136;7;";
    for (int i = 0; i < 24; ++i) {
        values.push_back(std::to_string(i * 10));
        text += std::to_string(i * 10) + ";";
    }
    client.send(raw_frame("W136;7;" + text.substr(6)));
    EXPECT_EQ(client.read_frame(), "\x01\x87\x80!OK\x05");
    EXPECT_EQ(sim.read_record("TEST1", 136, 7), values);
    EXPECT_EQ(client.exchange("R136;7;0;"), raw_frame(text + "\x80"));
    // 192 records; the last exists, the next does not.
    EXPECT_EQ(client.exchange("R136;192;5;").substr(4, 8), "136;192;");
    EXPECT_EQ(client.exchange("R136;193;0;"), "\x01\x85\x80!\x05");
}

TEST_F(requests, answers_stay_within_1600_bytes_by_cutting_records_off_the_end) {
    const std::string name(150, 'N');
    for (int r = 1; r <= 14; ++r) {
        sim.write_record("TEST1", 0, r, {std::to_string(r), name});
    }
    const std::string answer = client.exchange("R0;1;13;");
    EXPECT_LE(answer.size(), 1600U);
    EXPECT_EQ(raw_length(answer), static_cast<int>(answer.size()));
    // Whole records from the first on, each with its end mark, then the end byte.
    const std::string one = "0;1;1;" + name + ";0;0;0;0;0;0;0;0;\x80";
    const std::size_t fit = (1600 - 5) / one.size();
    ASSERT_LT(fit, 14U);
    std::string expected;
    for (std::size_t r = 1; r <= fit; ++r) {
        const std::string n = std::to_string(r);
        expected += "0;" + n + ";" + n + ";" + name + ";0;0;0;0;0;0;0;0;\x80";
    }
    EXPECT_EQ(answer.substr(4), expected + "\x05");
}

TEST_F(requests, one_frame_of_two_write_records_stores_both) {
    const std::string answer = client.exchange("W9;4;12;;X;\x80W9;5;1;1;" + cp("ЧЕК") + ";0;0;");
    EXPECT_EQ(answer, "\x01\x87\x80!OK\x05");
    EXPECT_EQ(sim.read_record("TEST1", 9, 4), (std::vector<std::string>{"12", "", "X", "0", "0"}));
    EXPECT_EQ(sim.read_record("TEST1", 9, 5),
              (std::vector<std::string>{"1", "1", cp("ЧЕК"), "0", "0"}));
    // Read back over the wire as the register would answer.
    EXPECT_EQ(client.exchange("R9;4;1;").substr(4), "9;4;12;;X;0;0;\x80"
                                                    "9;5;1;1;" +
                                                        cp("ЧЕК") + ";0;0;\x80\x05");
}

TEST_F(requests, malformed_write_records_are_ignored_and_still_answered) {
    const std::vector<std::string> bad{
        "Wx;1;a;",         // table no number
        "W0;0;a;",         // record 0
        "W0;14001;a;",     // past the table's end
        "W1;1;a;",         // no table 1
        "W0;",             // cut short
        "Q0;1;a;",         // not a write record
        "",                // empty between two marks
        "W0;-1;a;",        // negative record
        "W3;1;1;2;3;4;5;", // more fields than columns: kept up to the columns
    };
    std::string payload;
    for (const std::string& record : bad) {
        payload += record + "\x80";
    }
    payload += "W0;7;777;";
    EXPECT_EQ(client.exchange(payload), "\x01\x87\x80!OK\x05");
    EXPECT_EQ(sim.read_record("TEST1", 0, 7)[0], "777");
    EXPECT_EQ(sim.read_record("TEST1", 0, 1)[0], "0");
    EXPECT_EQ(sim.read_record("TEST1", 3, 1), (std::vector<std::string>{"1", "2", "3"}));
    // A write record too long to be read back in one answer is not stored.
    EXPECT_EQ(client.exchange("W0;8;" + std::string(2000, 'L') + ";"), "\x01\x87\x80!OK\x05");
    EXPECT_EQ(sim.read_record("TEST1", 0, 8)[0], "0");
    // A request of neither kind gets an answer without records.
    EXPECT_EQ(client.exchange("hello"), "\x01\x85\x80!\x05");
}

TEST_F(requests, bytes_that_are_no_frame_are_dropped_up_to_the_next_start_byte) {
    // Noise, a start byte with bad length bytes, a claimed length below 5, a frame whose end
    // byte is wrong: all dropped, and the real frame behind them is answered.
    std::string junk = "noise\x05\x80";
    junk += "\x01\x05\x00"s;          // length bytes without bit 7
    junk += "\x01\x82\x80"s;          // length 2
    junk += "\x01\x8D\x80!R0;1;13;X"; // length right, end byte wrong
    client.send(junk + raw_frame("R3;1;0;"));
    EXPECT_EQ(client.read_frame(), raw_frame("3;1;0;;0;\x80"));
    // A frame in pieces is put together.
    const std::string frame = raw_frame("R3;2;0;");
    for (char c : frame) {
        client.send(std::string(1, c));
    }
    EXPECT_EQ(client.read_frame(), raw_frame("3;2;0;;0;\x80"));
}

TEST(relay_sim_server, serves_several_clients_at_once_and_bounds_their_number) {
    sim_fixture::options opts;
    opts.max_connections = 4;
    sim_fixture sim(opts);
    std::vector<std::unique_ptr<raw_client>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<raw_client>(sim.port()));
        ASSERT_EQ(clients.back()->handshake("TEST1"), "Ready");
    }
    EXPECT_EQ(sim.server().connections_taken(), 4u);
    // A fifth waits in the listen backlog: neither answered nor closed, and not taken yet.
    raw_client extra(sim.port());
    extra.send("TEST1\0\0\0\0"s);
    EXPECT_EQ(extra.read_some(300), "");
    EXPECT_FALSE(extra.closed());
    EXPECT_EQ(sim.server().connections_taken(), 4u);
    // The four are served in turn, interleaved on their own connections.
    for (int round = 0; round < 3; ++round) {
        for (auto& c : clients) {
            c->send(raw_frame("R10;1;0;"));
        }
        for (auto& c : clients) {
            EXPECT_EQ(c->read_frame(), raw_frame("10;1;;\x80"));
        }
    }
    // Once one leaves, the one waiting gets in and is served.
    clients.pop_back();
    EXPECT_EQ(extra.read_bytes(5, 10000), "Ready");
    EXPECT_EQ(extra.exchange("R10;1;0;"), raw_frame("10;1;;\x80"));
    EXPECT_EQ(sim.server().connections_taken(), 5u);
}

// A thousand clients and more at once, all on the server's default limit: every one is taken
// while the others stay connected, answered "Ready" and served its read. Eight registers, so
// that connections to the same register and to different ones are both many.
TEST(relay_sim_server, serves_1024_clients_at_once) {
    constexpr int at_once = 1024;
    // Each client and the connection serving it take a descriptor of this process.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = 2 * at_once + 64;
    if (files.rlim_cur < needed) {
        if (files.rlim_max < needed) {
            GTEST_SKIP() << "at most " << files.rlim_max << " open files";
        }
        files.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    sim_fixture::options opts;
    opts.devices.clear();
    for (int d = 0; d < 8; ++d) {
        opts.devices.push_back("M" + std::to_string(d));
    }
    sim_fixture sim(opts);
    const auto device = [](int k) { return "M" + std::to_string(k % 8); };
    for (int d = 0; d < 8; ++d) {
        sim.write_record(device(d), 10, 1, {device(d)});
    }
    std::vector<std::unique_ptr<raw_client>> clients;
    for (int k = 0; k < at_once; ++k) {
        clients.push_back(std::make_unique<raw_client>(sim.port()));
    }
    for (int k = 0; k < at_once; ++k) {
        std::string message = device(k);
        message.resize(9, '\0');
        clients[static_cast<std::size_t>(k)]->send(message);
    }
    for (int k = 0; k < at_once; ++k) {
        ASSERT_EQ(clients[static_cast<std::size_t>(k)]->read_bytes(5, 30000), "Ready")
            << "client " << k;
    }
    EXPECT_EQ(sim.server().connection_count(), static_cast<std::size_t>(at_once));
    for (auto& c : clients) {
        c->send(raw_frame("R10;1;0;"));
    }
    for (int k = 0; k < at_once; ++k) {
        ASSERT_EQ(clients[static_cast<std::size_t>(k)]->read_frame(30000),
                  raw_frame("10;1;" + device(k) + ";\x80"))
            << "client " << k;
    }
}

TEST(relay_sim_server, random_bytes_from_many_connections_leave_it_serving) {
    sim_fixture sim;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([port = sim.port(), i] {
            std::mt19937 random(static_cast<unsigned>(i + 1));
            raw_client c(port);
            if (i % 2 == 0) {
                c.handshake("TEST1");
            }
            std::string noise(20000, '\0');
            for (char& b : noise) {
                b = static_cast<char>(random() & 0xFF);
            }
            try {
                c.send(noise);
            } catch (const std::runtime_error&) {
                // The server may close a refused identifier early.
            }
            c.read_some(100);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_EQ(c.exchange("R10;2;0;"), raw_frame("10;2;;\x80"));
}

} // namespace
} // namespace kaltrix::test
