// Answers that once broke the client, each found by fuzzing the transfers with what a relay
// server might send, replayed here over a real loopback socket.
#include "transfer/reading.h"

#include "transfer_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::payload_of;
using test::read_answer;
using test::script_server;
using test::scripted_answer;
using test::transfer_rig;

constexpr std::int32_t largest_record = std::numeric_limits<std::int32_t>::max();

// A batch read of the largest record number: the answer holds that record and one more, but
// no record can follow the largest number, so nothing further is taken from the answer and
// the next call asks the server again. Counting on past the largest number was undefined.
TEST(PeerFaults, RecordWithTheLargestNumberEndsWhatIsTakenFromItsAnswer) {
    script_server server([](const std::string&, int) {
        return scripted_answer{{read_answer({"0;2147483647;a;", "0;1;b;"})}};
    });
    transfer_rig rig;
    rig.connect(server.port());

    const int first = read_record(rig.ctx, 0, largest_record, largest_record, 1);
    EXPECT_EQ(rig.state.buffer.record(), "0;2147483647;a;;");
    EXPECT_EQ(first, static_cast<int>(rig.state.buffer.record().size()) + 1);
    EXPECT_EQ(rig.state.cursor.remaining, 0);

    // Asked again, it is a new request, not the answer's second record.
    EXPECT_GT(read_record(rig.ctx, 0, largest_record, largest_record, 1), 1);
    EXPECT_EQ(rig.state.buffer.record(), "0;2147483647;a;;");
    ASSERT_TRUE(server.wait_for_requests(2));
    EXPECT_EQ(payload_of(server.requests().at(0)), "R0;2147483647;0;");
    EXPECT_EQ(payload_of(server.requests().at(1)), "R0;2147483647;0;");
    EXPECT_TRUE(rig.ui.messages().empty());
}

} // namespace
} // namespace kaltrix
