// A table write that gathers its records into frames: whole records joined by 0x80, frames
// within the 1500-byte batch area, each sent once it is longer than 1140 bytes, the last
// partial frame sent before the write ends, one answer per frame.
#include "transfer/writing.h"

#include "transfer_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::payload_of;
using test::records_of;
using test::script_server;
using test::scripted_answer;
using test::sim_fixture;

// The cell that grid row r of the goods table gets in column 2.
std::string name_cell(int r, std::size_t length) {
    std::string cell = "n" + std::to_string(r);
    cell.resize(std::max(length, cell.size()), 'x');
    return cell;
}

void type_rows(client_rig& rig, int rows, std::size_t cell_length) {
    for (int r = 1; r <= rows; ++r) {
        rig.window.set_cell(1, r, std::to_string(r));
        rig.window.set_cell(2, r, name_cell(r, cell_length));
    }
}

TEST(GatheredWrites, FramesHoldWholeRecordsWithinTheBatchAreaAndEveryRecordArrivesOnce) {
    struct write_case {
        const char* name;
        bool gather;
        int rows;
        std::size_t cell_length; // of column 2; 486 makes a record text of about 498 bytes
    };
    const write_case cases[] = {
        {"off by default: a frame per record", false, 30, 5},
        {"short records", true, 300, 5},
        {"records of a third of the area", true, 40, 440},
        {"records that overflow a held frame", true, 20, 486},
        {"a single record", true, 1, 5},
        {"a second frame partly filled", true, 51, 12},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_fixture sim;
        client_rig rig;
        rig.ctx.gather_writes = c.gather;
        rig.connect(sim);
        rig.open(0);
        type_rows(rig, c.rows, c.cell_length);
        rig.interval(1, c.rows, 1);
        rig.write();
        EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
        EXPECT_FALSE(rig.state.transfer.batch_pending);

        const std::vector<std::string> frames = sim.write_frames();
        std::vector<std::string> records;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const std::size_t length = frames[f].size() + frame_overhead;
            EXPECT_LE(length, transfer_buffer::batch_area_size) << f;
            const std::vector<std::string> in_frame = records_of(frames[f]);
            ASSERT_FALSE(in_frame.empty());
            if (!c.gather) {
                EXPECT_EQ(in_frame.size(), 1u) << f;
            } else {
                // Held no longer than needed: without its last record it was short enough
                // to wait.
                EXPECT_LE(length - in_frame.back().size() - 1, gather_flush_length) << f;
                if (f + 1 < frames.size()) {
                    // Sent early only when the next record would not have fitted.
                    const std::size_t next = records_of(frames[f + 1]).front().size();
                    EXPECT_TRUE(length > gather_flush_length ||
                                length + 1 + next > transfer_buffer::batch_area_size)
                        << f;
                }
            }
            records.insert(records.end(), in_frame.begin(), in_frame.end());
        }
        // Every record whole, once, in order; one answer per frame stored them all.
        ASSERT_EQ(records.size(), static_cast<std::size_t>(c.rows));
        for (int r = 1; r <= c.rows; ++r) {
            const std::string expected = "W0;" + std::to_string(r) + ";" + std::to_string(r) + ";" +
                                         name_cell(r, c.cell_length) + ";;;;;;;;;";
            EXPECT_EQ(records[static_cast<std::size_t>(r - 1)], expected);
            EXPECT_EQ(sim.read_record(sim.device(), 0, r).at(1), name_cell(r, c.cell_length));
        }
        EXPECT_EQ(sim.read_record(sim.device(), 0, c.rows + 1).at(0), "0");
        if (c.gather && c.rows > 1) {
            EXPECT_LT(frames.size(), static_cast<std::size_t>(c.rows));
        }
    }
}

TEST(GatheredWrites, RecordsOfAnUnansweredFrameCountAsNotConfirmed) {
    struct silence_case {
        const char* name;
        int unanswered_frame; // the request left without an answer, from 0
    };
    const silence_case cases[] = {{"first frame", 0}, {"middle frame", 1}, {"last frame", 2}};
    for (const silence_case& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server([&c](const std::string&, int index) {
            return index == c.unanswered_frame ? scripted_answer{}
                                               : scripted_answer{{build_frame("OK")}};
        });
        client_rig rig;
        rig.ctx.gather_writes = true;
        rig.ctx.waits.write_wait_ms = 20;
        std::vector<std::int32_t> unconfirmed;
        rig.ctx.unconfirmed_record = [&](std::int32_t record) { unconfirmed.push_back(record); };
        rig.connect(server.port());
        rig.open(0);
        type_rows(rig, 130, 5); // 130 records of about 25 bytes: three frames
        rig.interval(1, 130, 1);
        rig.write();
        ASSERT_TRUE(server.wait_for_requests(3));
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        std::vector<std::int32_t> silent_records;
        for (const std::string& record :
             records_of(payload_of(requests[static_cast<std::size_t>(c.unanswered_frame)]))) {
            const std::size_t a = record.find(';');
            silent_records.push_back(std::stoi(record.substr(a + 1)));
        }
        EXPECT_EQ(unconfirmed, silent_records);
        EXPECT_EQ(rig.ui.texts_utf8(),
                  std::vector<std::string>{"Не подтверждено записей: " +
                                           std::to_string(silent_records.size()) + " из 130."});
    }
}

// "Стоп" while records are held back: nothing more goes out, and the held records are
// reported as not confirmed, each by its number.
TEST(GatheredWrites, AStopSendsNoHeldRecordsAndReportsThem) {
    sim_fixture sim;
    client_rig rig;
    rig.ctx.gather_writes = true;
    rig.connect(sim);
    rig.open(0);
    type_rows(rig, 300, 5);
    rig.interval(1, 300, 1);
    std::vector<std::int32_t> unconfirmed;
    rig.ctx.unconfirmed_record = [&](std::int32_t record) { unconfirmed.push_back(record); };
    // Short records: dozens of them fit a frame before it is sent, so the stop finds some held.
    rig.ui.at_process_call(20, [&] { request_stop(rig.state.transfer.buffer); });
    rig.write();
    EXPECT_TRUE(sim.write_frames().empty());
    ASSERT_FALSE(unconfirmed.empty());
    for (std::size_t i = 0; i < unconfirmed.size(); ++i) {
        EXPECT_EQ(unconfirmed[i], static_cast<std::int32_t>(i + 1));
    }
    // One message: none of the 300 was confirmed.
    EXPECT_EQ(rig.ui.texts_utf8(),
              (std::vector<std::string>{"Операция прервана. Подтверждено записей: 0 из 300."}));
    EXPECT_FALSE(rig.state.transfer.batch_pending);
    EXPECT_EQ(sim.read_record(sim.device(), 0, 1).at(0), "0");
}

// The link drops under a gathered frame; the technician connects to another register and
// writes one operator. That register receives that record alone: the frame of the first
// write went with its connection, its records counted as unconfirmed.
TEST(GatheredWrites, AFrameCutOffByALostLinkNeverGoesToTheNextRegister) {
    sim_fixture first;
    sim_fixture second;
    client_rig rig;
    rig.ctx.gather_writes = true;
    rig.connect(first);
    // The first frame is answered, then the relay closes.
    first.set_faults(first.device(), {.close_after_frames = 1});
    rig.open(0);
    type_rows(rig, 300, 5);
    rig.interval(1, 300, 1);
    std::vector<std::int32_t> unconfirmed;
    rig.ctx.unconfirmed_record = [&](std::int32_t record) { unconfirmed.push_back(record); };
    rig.write();
    ASSERT_FALSE(unconfirmed.empty());
    EXPECT_FALSE(rig.state.transfer.batch_pending);

    rig.ui.clear();
    rig.connect(second);
    rig.ctx.gather_writes = false;
    rig.open(3);
    rig.window.set_cell(1, 1, "7");
    rig.window.set_cell(2, 1, "a");
    rig.window.set_cell(3, 1, "1");
    rig.interval(1, 1, 1);
    rig.write();
    EXPECT_EQ(second.write_records(), std::vector<std::string>{"W3;1;7;a;1;"});
    EXPECT_EQ(second.read_record(second.device(), 0, 1).at(0), "0") << "goods untouched";
}

} // namespace
} // namespace kaltrix
