// A batched table read with several requests in flight (transfer_context::read_ahead): the
// rows and messages of one request at a time whatever the relay does with the requests, every
// answer matched to its request by its numbers, and the read falling back, told once, at the
// first doubt.
#include "transfer/reading.h"

#include "text/cp1251.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::payload_of;
using test::register_answer;
using test::script_server;
using test::scripted_answer;

constexpr int records = 100; // 8 requests of 13 records (the goods table's batch)

std::string goods_fields(int k) {
    return std::to_string(1000 + k) + ";" + cp("Товар ") + std::to_string(k) + ";";
}

std::string answer_to(const std::string& request) {
    return register_answer(request, 14000, goods_fields);
}

// The request for records first ... as the read sends it.
std::string request_for(int first) {
    return build_frame(read_request_payload(0, first, std::min(13, records - first)));
}

// What the relay does with the requests, by their index on the connection.
enum class relay {
    in_order,           // answers each, in order: a relay that queues requests
    numbered_otherwise, // the answer to the second request is numbered for another
    out_of_order,       // the second request's answer comes after the third's
    closes,             // closes the connection instead of answering the third request
    leaves_unanswered,  // never answers the third request (it dropped it)
};

scripted_answer respond(relay how, const std::string& request, int index) {
    switch (how) {
    case relay::in_order:
        break;
    case relay::numbered_otherwise:
        if (index == 1) {
            return {{answer_to(request_for(60))}};
        }
        break;
    case relay::out_of_order:
        if (index == 1) {
            return {{}};
        }
        if (index == 2) {
            return {{answer_to(request) + answer_to(request_for(14))}};
        }
        break;
    case relay::closes:
        if (index == 2) {
            return {{}, true};
        }
        break;
    case relay::leaves_unanswered:
        if (index == 2) {
            return {{}};
        }
        break;
    }
    return {{answer_to(request)}};
}

struct read_run {
    std::vector<std::string> messages;
    std::vector<std::string> notes;
    std::vector<std::string> names; // column 1 of every stored row
    std::int32_t interval_end = 0;
    std::vector<std::string> requests;
};

read_run run_read(int read_ahead, relay how) {
    script_server server(
        [how](const std::string& request, int index) { return respond(how, request, index); });
    client_rig rig;
    rig.ctx.read_ahead = read_ahead;
    rig.ctx.waits.read_wait_ms = 200;
    read_run run;
    rig.ctx.note = [&run](const std::string& what) { run.notes.push_back(what); };
    rig.connect(server.port());
    t& goods = rig.open(0);
    rig.interval(1, records, 1);
    rig.read_direct();
    run.messages = rig.ui.texts_utf8();
    for (const auto& [index, row] : goods.rows()) {
        run.names.push_back(row.get_cell(1));
    }
    run.interval_end = goods.get_interval_end();
    for (const std::string& r : server.requests()) {
        run.requests.push_back(payload_of(r));
    }
    return run;
}

TEST(ReadInFlight, GivesTheRowsAndMessagesOfOneRequestAtATime) {
    struct flight_case {
        const char* name;
        relay how;
        std::size_t notes; // the fallback told
    };
    const std::vector<flight_case> cases{
        {"a relay that queues requests", relay::in_order, 0},
        {"an answer numbered for another request", relay::numbered_otherwise, 1},
        {"an answer out of order", relay::out_of_order, 1},
        {"a request left unanswered", relay::leaves_unanswered, 1},
        {"the connection closed with requests in flight", relay::closes, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const read_run one = run_read(1, c.how == relay::closes ? relay::closes : relay::in_order);
        const read_run four = run_read(4, c.how);
        EXPECT_EQ(four.messages, one.messages);
        EXPECT_EQ(four.names, one.names);
        EXPECT_EQ(four.interval_end, one.interval_end);
        ASSERT_EQ(four.notes.size(), c.notes) << ::testing::PrintToString(four.notes);
        if (c.notes > 0) {
            EXPECT_EQ(four.notes[0],
                      "read-ahead: an answer in doubt, one request at a time from here on");
        }
    }
    // What the comparison stands on: one request at a time reads every row, and loses the
    // connection as the window reports it.
    const read_run whole = run_read(1, relay::in_order);
    ASSERT_EQ(whole.names.size(), static_cast<std::size_t>(records));
    EXPECT_TRUE(whole.messages.empty()) << ::testing::PrintToString(whole.messages);
    for (int k = 1; k <= records; ++k) {
        EXPECT_EQ(whole.names[static_cast<std::size_t>(k - 1)], cp("Товар ") + std::to_string(k));
    }
    EXPECT_EQ(run_read(1, relay::closes).messages,
              (std::vector<std::string>{"Ошибка! Потеряно соединение TCP/IP!", "Ошибка данных!"}));
}

// Every request of the interval out once when all goes well, at most four at once; the ones
// the relay lost asked for again after the fallback.
TEST(ReadInFlight, SendsEachRequestOnceAndAsksAgainOnlyWhatIsMissing) {
    std::vector<std::string> each;
    for (int first = 1; first <= records; first += 14) {
        each.push_back(payload_of(request_for(first)));
    }
    EXPECT_EQ(run_read(4, relay::in_order).requests, each);

    // The third request unanswered: requests 1 ... 4 went out together, the 5th and the 6th as
    // the second and the third were awaited; the third is asked for again, then the rest one
    // at a time.
    std::vector<std::string> again(each.begin(), each.begin() + 6);
    again.insert(again.end(), each.begin() + 2, each.end());
    EXPECT_EQ(run_read(4, relay::leaves_unanswered).requests, again);
}

// "Стоп" with requests in flight ends the read; their answers, still coming, are never taken
// for the next read's on the same connection.
TEST(ReadInFlight, AStopDropsWhatIsInFlight) {
    script_server server([](const std::string& request, int index) {
        return respond(relay::in_order, request, index);
    });
    client_rig rig;
    rig.ctx.read_ahead = 4;
    std::vector<std::string> notes;
    rig.ctx.note = [&notes](const std::string& what) { notes.push_back(what); };
    rig.connect(server.port());
    t& goods = rig.open(0);
    rig.interval(1, records, 1);
    // The top of record 6: requests for records 15 ... 56 are out.
    rig.ui.at_process_call(6, [&] { request_stop(rig.state.transfer.buffer); });
    rig.read_direct();
    EXPECT_EQ(goods.get_interval_end(), 5);
    const std::vector<std::string> stopped{"Операция прервана. Прочитано записей: 5 из 100."};
    EXPECT_EQ(rig.ui.texts_utf8(), stopped);

    rig.interval(1, 30, 1);
    rig.read_direct();
    EXPECT_EQ(rig.ui.texts_utf8(), stopped);
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(goods.get_row(k - 1).get_cell(1), cp("Товар ") + std::to_string(k));
    }
    EXPECT_TRUE(notes.empty()) << ::testing::PrintToString(notes);
}

} // namespace
} // namespace kaltrix
