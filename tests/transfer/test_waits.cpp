// How the table transfers wait for a register that answers late or not at all: "Стоп" acts
// while an answer is awaited, and a table write counts what the register confirmed, ends when
// the register has stopped answering and says how many records went unconfirmed.
#include "transfer/reading.h"
#include "transfer/writing.h"

#include "text/cp1251.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::payload_of;
using test::script_server;
using test::scripted_answer;
using test::sim_fixture;

using texts = std::vector<std::string>;

// Grid rows 1 ... rows, every row its own first cell.
void type_rows(client_rig& rig, int rows) {
    for (int r = 1; r <= rows; ++r) {
        rig.window.set_cell(1, r, "p" + std::to_string(r));
    }
}

// A relay that answers "Ready" and then nothing: every transfer waits its whole waits, each of
// a minute here, unless "Стоп" ends them. It is pressed at the third pass of the message
// pump, when the first record's answer is being awaited (the first pass is the check at the
// top of that record).
TEST(Waits, StopWhileAnAnswerIsAwaitedEndsTheTableTransferAtOnce) {
    struct stop_case {
        const char* name;
        std::function<void(client_rig&)> run;
        texts messages;
    };
    const std::vector<stop_case> cases{
        {"read",
         [](client_rig& rig) { rig.read(); },
         {"Операция прервана. Прочитано записей: 0 из 5."}},
        {"write",
         [](client_rig& rig) { rig.write(); },
         {"Операция прервана. Подтверждено записей: 0 из 5."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_fixture sim;
        client_rig rig;
        rig.ctx.waits.read_wait_ms = 60000;
        rig.ctx.waits.write_wait_ms = 60000;
        rig.ctx.waits.slice_ms = 10;
        rig.connect(sim);
        sim.set_faults(sim.device(), {.answer_delay_ms = 60 * 60 * 1000});
        t& payments = rig.open(9);
        type_rows(rig, 5);
        rig.interval(1, 5, 1);
        rig.ui.at_process_call(3, [&] { request_stop(rig.state.transfer.buffer); });
        const auto before = std::chrono::steady_clock::now();

        c.run(rig);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
        EXPECT_EQ(rig.ui.process_calls(), 3); // the wait ended at the pump that saw the stop
        EXPECT_EQ(rig.ui.texts_utf8(), c.messages);
        EXPECT_EQ(rig.ui.messages().front().caption, "Kaltrix");
        EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
        EXPECT_FALSE(rig.window.stop_enabled());
        EXPECT_TRUE(rig.window.button_enabled(9));
        EXPECT_TRUE(IsLinkUp(rig.display));
        EXPECT_FALSE(rig.window.closed());
        // A read stopped before its first record takes nothing into the table; a write took
        // the grid's rows into it before it sent the first.
        EXPECT_EQ(payments.get_has_data(), c.name == std::string("write"));
    }
}

// A register that answers the records marked 'A' with a well-formed answer, and leaves those
// marked '.' unanswered ('x': answered with a length field one too high, which never comes
// whole).
script_server register_answering(const std::string& pattern) {
    return script_server([pattern](const std::string&, int index) {
        const char mark = static_cast<std::size_t>(index) < pattern.size()
                              ? pattern[static_cast<std::size_t>(index)]
                              : 'A';
        if (mark == '.') {
            return scripted_answer{};
        }
        std::string ok = build_frame("OK");
        if (mark == 'x') {
            encode_length(ok.data() + 1, static_cast<int>(ok.size()) + 1);
        }
        return scripted_answer{{ok}};
    });
}

TEST(Waits, WriteCountsTheRecordsTheRegisterConfirmed) {
    struct count_case {
        const char* name;
        std::string answers; // one mark per record, in order
        int sent;            // records that went out
        std::vector<std::int32_t> unconfirmed;
        texts messages;
    };
    const std::vector<count_case> cases{
        {"every record confirmed", "AAAAAA", 6, {}, {}},
        {"some records unanswered",
         "A..A.xA",
         7,
         {2, 3, 5, 6},
         {"Не подтверждено записей: 4 из 7."}},
        {"three in a row: the register has stopped answering",
         "AA.x.AAAAA",
         5,
         {3, 4, 5},
         {"ЭККА не отвечает! Подтверждено записей: 2 из 10."}},
        {"silent from the first record",
         "..........",
         3,
         {1, 2, 3},
         {"ЭККА не отвечает! Подтверждено записей: 0 из 10."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server = register_answering(c.answers);
        client_rig rig;
        // A record unanswered costs 2 x 200 ms; an answer takes far less.
        rig.ctx.waits.write_wait_ms = 200;
        rig.ctx.waits.count = 2;
        std::vector<std::int32_t> told;
        rig.ctx.unconfirmed_record = [&](std::int32_t record) { told.push_back(record); };
        rig.connect(server.port());
        rig.open(3); // operators: 30 records of three fields
        const int records = static_cast<int>(c.answers.size());
        type_rows(rig, records);
        rig.interval(1, records, 1);

        rig.write();
        EXPECT_EQ(rig.ui.texts_utf8(), c.messages);
        EXPECT_EQ(told, c.unconfirmed);
        ASSERT_TRUE(server.wait_for_requests(static_cast<std::size_t>(c.sent)));
        // Once the register is taken for silent, nothing more is sent.
        EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(c.sent));
        EXPECT_EQ(payload_of(server.requests().back()),
                  "W3;" + std::to_string(c.sent) + ";p" + std::to_string(c.sent) + ";;;");
        EXPECT_EQ(rig.window.record_counter(), record_counter_text(c.sent));
        EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
        EXPECT_TRUE(rig.window.button_enabled(9));
    }
}

// An answer that comes after its waits have run out, or after "Стоп" ended them, is no answer
// to the next request: it is dropped before that request goes out.
TEST(Waits, AnAnswerThatComesTooLateIsNotTakenForTheNextOne) {
    script_server server([](const std::string& request, int index) {
        if (index == 0) {
            // Too late for waits of 3 x 20 ms: it arrives while nothing is awaited.
            scripted_answer late{{"", test::read_answer({"9;1;late;"})}};
            late.pause_ms = 500;
            return late;
        }
        return scripted_answer{{test::register_answer(
            request, 30, [](int k) { return "r" + std::to_string(k) + ";"; })}};
    });
    test::transfer_rig rig;
    rig.ctx.waits.read_wait_ms = 50; // the second answer whole within the waits, the late not
    rig.ctx.waits.count = 3;
    rig.connect(server.port());
    EXPECT_EQ(read_record(rig.ctx, 9, 1, 1, 0), -1);
    ASSERT_TRUE(rig.socket.wait_for_data(5000)); // the late answer is here now, unread
    rig.ui.clear();
    EXPECT_GT(read_record(rig.ctx, 9, 2, 2, 0), 1);
    EXPECT_EQ(rig.state.buffer.record(), "9;2;r2;;");
    EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
}

} // namespace
} // namespace kaltrix
