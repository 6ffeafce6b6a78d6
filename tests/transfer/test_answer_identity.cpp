// A read answer is taken by the numbers its records carry, not by where it lands in the
// stream: an answer still owed to an earlier request is dropped and the wait goes on, an
// answer numbered for no request is a failed attempt, and records a peer leaves unnumbered are
// taken as they come.
#include "transfer/reading.h"

#include "link/frame.h"
#include "text/cp1251.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::payload_of;
using test::read_answer;
using test::script_server;
using test::scripted_answer;
using test::sim_fixture;

std::vector<std::string> goods_fields(int k) {
    return {std::to_string(1000 + k), cp("Товар ") + std::to_string(k)};
}

const std::string mismatch =
    "Сбой при получении или обработке информации. Длина возвращаемых не соответствует!";
const std::string no_answer =
    "Сбой при получении или обработке информации.Длина возвращаемых данных 0!";
const std::string read_failed = "Ошибка данных!";

// The window's case: a read of 1 ... 100 stopped while its first answer is awaited, then a
// read of rows 50 ... 60 from register record 200 on the same connection. The first answer
// comes late, after the second request went out; it must not fill the rows.
TEST(AnswerIdentity, ALateAnswerAfterAStopIsDroppedAndTheWaitGoesOn) {
    sim_fixture sim;
    for (int k = 1; k <= 220; ++k) {
        sim.write_record(sim.device(), 0, k, goods_fields(k));
    }
    client_rig rig;
    rig.connect(sim);
    sim.set_faults(sim.device(), {.answer_delay_ms = 300});
    t& goods = rig.open(0);
    rig.interval(1, 100, 1);
    // The third pump: the first request's answer is being awaited.
    rig.ui.at_process_call(3, [&] { request_stop(rig.state.transfer.buffer); });
    rig.read();
    ASSERT_EQ(rig.ui.texts_utf8(),
              std::vector<std::string>{"Операция прервана. Прочитано записей: 0 из 100."});

    rig.interval(50, 60, 200);
    rig.read();
    EXPECT_EQ(rig.ui.texts_utf8(),
              std::vector<std::string>{"Операция прервана. Прочитано записей: 0 из 100."});
    for (int r = 50; r <= 60; ++r) {
        const std::vector<std::string> want = goods_fields(200 + r - 50);
        EXPECT_EQ(goods.get_row(r - 1).get_cell(0), want[0]) << "row " << r;
        EXPECT_EQ(goods.get_row(r - 1).get_cell(1), want[1]) << "row " << r;
    }
    EXPECT_EQ(goods.get_interval_end(), 60);
}

// How each numbering of the records of an answer to R3;1;2; (records 1 ... 3) ends a read of
// records 1 ... 3 in batch mode.
TEST(AnswerIdentity, RecordsAreTakenOnlyWhenNumberedForTheirRequest) {
    struct numbering_case {
        const char* name;
        std::vector<std::string> records; // the first answer's
        std::vector<std::string> told;
        bool stored; // the three rows read
    };
    const std::vector<numbering_case> cases{
        {"numbered as asked", {"3;1;a;", "3;2;b;", "3;3;c;"}, {}, true},
        {"numbers left empty by the peer", {";;a;", ";;b;", ";;c;"}, {}, true},
        {"one record late",
         {"3;2;a;", "3;3;b;", "3;4;c;"},
         {mismatch, no_answer, read_failed},
         false},
        {"another table",
         {"4;1;a;", "4;2;b;", "4;3;c;"},
         {mismatch, no_answer, read_failed},
         false},
        {"a record out of order",
         {"3;1;a;", "3;3;b;", "3;2;c;"},
         {mismatch, no_answer, read_failed},
         false},
        {"a number that is no number",
         {"3;1x;a;", "3;2;b;", "3;3;c;"},
         {mismatch, no_answer, read_failed},
         false},
        // Without any ";" the whole text stands where the table number goes.
        {"a record without separators",
         {"garbage", "3;2;b;", "3;3;c;"},
         {mismatch, no_answer, read_failed},
         false},
        // With one ";" the rest stands where the record number goes, once the reader has
        // added its own ";".
        {"a record with one separator",
         {";x", "3;2;b;", "3;3;c;"},
         {mismatch, no_answer, read_failed},
         false},
        {"a record with one separator and its number", {"3;1", "3;2;b;", "3;3;c;"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server([&](const std::string&, int index) {
            return index == 0 ? scripted_answer{{read_answer(c.records)}} : scripted_answer{};
        });
        client_rig rig;
        rig.ctx.waits.read_wait_ms = 100;
        rig.ctx.waits.count = 3;
        rig.connect(server.port());
        t& operators = rig.open(3);
        rig.interval(1, 3, 1);
        rig.read();
        EXPECT_EQ(rig.ui.texts_utf8(), c.told);
        EXPECT_EQ(operators.get_has_data(), c.stored);
        if (c.stored) {
            EXPECT_EQ(operators.get_row(2).get_cell(0), "c");
        }
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(payload_of(server.requests().front()), "R3;1;2;");
    }
}

} // namespace
} // namespace kaltrix
