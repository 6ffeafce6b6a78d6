// A batched table read that sends its next request as soon as an answer has come whole
// (transfer_context::request_ahead): the same requests in the same order as without it, the
// same rows and messages, and never another request's answer taken for this one's.
#include "transfer/reading.h"

#include "link/frame.h"
#include "text/cp1251.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::payload_of;
using test::register_answer;
using test::script_server;
using test::scripted_answer;

// Goods record k as this register holds it.
std::string goods_fields(int k) {
    return std::to_string(1000 + k) + ";" + cp("Товар ") + std::to_string(k) + ";" +
           std::to_string(k) + ".50;";
}

// How each request is answered: whole, or shaped by the case.
enum class shape { whole, only_first_record, last_record_cut };

scripted_answer answer_for(const std::string& request, int index, shape how, int cut_at) {
    if (index == cut_at && how == shape::only_first_record) {
        const int first = test::parse_read(request).first;
        return {{register_answer(request, first, goods_fields)}};
    }
    if (index == cut_at && how == shape::last_record_cut) {
        // The answer's records, the last without its end mark.
        std::string whole = payload_of(register_answer(request, 14000, goods_fields));
        whole.pop_back();
        return {{build_frame(whole)}};
    }
    return {{register_answer(request, 14000, goods_fields)}};
}

struct read_run {
    std::vector<std::string> requests;
    std::vector<std::string> messages;
    std::vector<std::string> names; // column 1 of every stored row
    std::int32_t interval_end = 0;
};

read_run run_read(bool ahead, shape how, int cut_at, int to) {
    script_server server([&](const std::string& request, int index) {
        return answer_for(request, index, how, cut_at);
    });
    client_rig rig;
    rig.ctx.request_ahead = ahead;
    rig.connect(server.port());
    t& goods = rig.open(0);
    rig.interval(1, to, 1);
    rig.read_direct();
    read_run run;
    for (const std::string& r : server.requests()) {
        run.requests.push_back(payload_of(r));
    }
    run.messages = rig.ui.texts_utf8();
    for (const auto& [index, row] : goods.rows()) {
        run.names.push_back(row.get_cell(1));
    }
    run.interval_end = goods.get_interval_end();
    return run;
}

TEST(ReadAhead, SendsTheSameRequestsInTheSameOrderAndStoresTheSameRows) {
    struct read_case {
        const char* name;
        shape how;
        int cut_at; // the request whose answer is shaped
        int to;
        std::vector<std::string> requests;
    };
    const std::vector<read_case> cases{
        {"whole answers", shape::whole, -1, 40, {"R0;1;13;", "R0;15;13;", "R0;29;11;"}},
        {"an answer of one record",
         shape::only_first_record,
         1,
         40,
         {"R0;1;13;", "R0;15;13;", "R0;16;13;", "R0;30;10;"}},
        {"an answer whose last record has no end mark",
         shape::last_record_cut,
         1,
         40,
         {"R0;1;13;", "R0;15;13;"}},
        {"an interval of one batch", shape::whole, -1, 14, {"R0;1;13;"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const read_run plain = run_read(false, c.how, c.cut_at, c.to);
        const read_run ahead = run_read(true, c.how, c.cut_at, c.to);
        EXPECT_EQ(plain.requests, c.requests);
        EXPECT_EQ(ahead.requests, plain.requests);
        EXPECT_EQ(ahead.messages, plain.messages);
        EXPECT_EQ(ahead.names, plain.names);
        EXPECT_EQ(ahead.interval_end, plain.interval_end);
    }
}

TEST(ReadAhead, TheNextRequestIsOutWhileTheRecordsOfTheLastAnswerAreTaken) {
    script_server server([](const std::string& request, int index) {
        return answer_for(request, index, shape::whole, -1);
    });
    client_rig rig;
    rig.ctx.request_ahead = true;
    rig.connect(server.port());
    rig.open(0);
    rig.interval(1, 40, 1);
    std::size_t requests_at_record_2 = 0;
    // The top of record 2: record 1 came in the first answer, and the second request is on
    // its way to the server.
    rig.ui.at_process_call(2, [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (server.requests().size() < 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        requests_at_record_2 = server.requests().size();
    });
    rig.read_direct();
    EXPECT_EQ(requests_at_record_2, 2u);
    EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    EXPECT_EQ(rig.state.current_table->get_row(39).get_cell(1), cp("Товар 40"));
}

TEST(ReadAhead, AStoppedReadsAnswerStillToComeIsNotTakenForTheNextRequests) {
    script_server server([](const std::string& request, int index) {
        return answer_for(request, index, shape::whole, -1);
    });
    client_rig rig;
    rig.ctx.request_ahead = true;
    rig.connect(server.port());
    t& goods = rig.open(0);
    rig.interval(1, 40, 1);
    // "Стоп" at the top of record 6, with the request for records 15 ... 28 out.
    rig.ui.at_process_call(6, [&] { request_stop(rig.state.transfer.buffer); });
    rig.read_direct();
    EXPECT_EQ(goods.get_interval_end(), 5);

    // The next read on the same connection asks for records 1 ... 3 and must get them, not
    // records 15 ... 17 of the answer that was still coming.
    const std::vector<std::string> stopped{"Операция прервана. Прочитано записей: 5 из 40."};
    EXPECT_EQ(rig.ui.texts_utf8(), stopped);
    rig.interval(1, 3, 1);
    rig.read_direct();
    EXPECT_EQ(rig.ui.texts_utf8(), stopped);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(goods.get_row(k - 1).get_cell(1), cp("Товар ") + std::to_string(k));
    }
    std::vector<std::string> sent;
    for (const std::string& r : server.requests()) {
        sent.push_back(payload_of(r));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"R0;1;13;", "R0;15;13;", "R0;1;2;"}));
}

} // namespace
} // namespace kaltrix
