// The simulator's fault modes do what they say, set per device through the fixture.
#include "raw_client.h"
#include "relay-sim/sim_protocol.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kaltrix::test {
namespace {

using namespace std::string_literals;

// Sets faults on a running simulator and compares the raw bytes a client then receives with frames
// built by hand. Each connected test gets its own simulator with two devices and talks to it
// through raw_client; faults may be set before the hello or on a connection already open. Silence
// shows as a read that times out with closed() still false, since an empty read alone could also
// mean a close. Pauses between pieces must be long enough for a read to see one piece alone. Two
// tests call answer_pieces and faults_for_frame directly and need no connection.
const std::string record_1 = "3;1;0;;0;\x80";
// A record here is nine bytes of text and the \x80 that ends it. "R3;1;1;" is answered with both
// records, "R3;1;0;" with the first and "R3;2;0;" with the second, as long as no write has changed
// them.
const std::string record_2 = "3;2;0;;0;\x80";

class fault_modes : public ::testing::Test {
protected:
    fault_modes() : sim(two_devices()) {}
    static sim_fixture::options two_devices() {
        sim_fixture::options opts;
        opts.devices = {"TEST1", "TEST2"};
        return opts;
    }
    sim_fixture sim;
};

// Each block has a client of its own, because these faults act on the handshake, which a
// connection goes through once. set_faults is given a whole new setting each time, with the fields
// not named at their defaults, so a fault from an earlier block does not linger.
TEST_F(fault_modes, handshake_faults) {
    {
        sim.set_faults("TEST1", {.ready_crlf = true});
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST1"), "Ready\r\n");
    }
    {
        // Five bytes are cut into three and two. The pause of 400 ms keeps the second piece from
        // arriving before the first read returns, as one recv hands over whatever has come in by
        // then.
        sim.set_faults("TEST1", {.ready_split = true, .split_pause_ms = 400});
        raw_client c(sim.port());
        // The client's one read sees only the first piece.
        EXPECT_EQ(c.handshake("TEST1"), "Rea");
        EXPECT_EQ(c.read_bytes(2), "dy");
    }
    {
        sim.set_faults("TEST1", {.ready_bytes = true, .split_pause_ms = 100});
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST1"), "R");
        for (const char* piece : {"e", "a", "d", "y"}) {
            EXPECT_EQ(c.read_some(5000), piece);
        }
    }
    {
        sim.set_faults("TEST1", {.refuse = true});
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST1"), "Unknown");
        EXPECT_TRUE(c.wait_closed());
    }
    {
        sim.set_faults("TEST1", {.silent = true});
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST1", 300), "");
        EXPECT_FALSE(c.closed());
        c.send(raw_frame("R3;1;0;"));
        EXPECT_EQ(c.read_some(300), "");
        EXPECT_FALSE(c.closed());
    }
    // The other device is untouched, and clearing brings the first one back.
    {
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST2"), "Ready");
    }
    sim.clear_faults("TEST1");
    raw_client c(sim.port());
    EXPECT_EQ(c.handshake("TEST1"), "Ready");
}

TEST_F(fault_modes, default_faults_cover_devices_without_their_own) {
    sim.set_default_faults({.refuse = true});
    // An empty setting of its own is still a setting: it shields TEST2 from the default refusal.
    sim.set_faults("TEST2", {});
    raw_client refused(sim.port());
    EXPECT_EQ(refused.handshake("TEST1"), "Unknown");
    raw_client served(sim.port());
    EXPECT_EQ(served.handshake("TEST2"), "Ready");
}

TEST_F(fault_modes, split_answers_arrive_in_separate_segments) {
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    // Set after "Ready", so the fault takes hold on a connection already open and leaves the
    // handshake whole.
    sim.set_faults("TEST1", {.split_segments = 3, .split_pause_ms = 400});
    c.send(raw_frame("R3;1;1;"));
    const std::string whole = raw_frame(record_1 + record_2); // 25 bytes: pieces of 9, 9, 7
    std::string first = c.read_some(5000);
    EXPECT_EQ(first, whole.substr(0, 9));
    std::string rest = c.read_bytes(whole.size() - first.size());
    EXPECT_EQ(first + rest, whole);
    // The write answer is split too.
    c.send(raw_frame("W3;1;9;"));
    // Seven bytes in three pieces make 3, 3 and 1, so the first holds just the start byte and the
    // two length bytes.
    EXPECT_EQ(c.read_some(5000), "\x01\x87\x80");
    EXPECT_EQ(c.read_bytes(4), "!OK\x05");
}

TEST(answer_pieces, cut_as_each_split_mode_says_and_join_to_the_frame) {
    const std::string read = raw_frame(record_1 + record_2);
    const std::string write = raw_frame("OK");
    std::vector<std::string> bytes_of_write;
    // Expected from two modes: a byte each, and 100 pieces asked of a 7-byte frame, where the
    // pieces stop at one byte and none is empty.
    for (const char byte : write) {
        bytes_of_write.emplace_back(1, byte);
    }
    struct case_t {
        const char* name;
        sim::fault_settings faults;
        std::string frame;
        std::vector<std::string> pieces;
    };
    // Splitting by records cuts after the 4 header bytes, after each \x80 and before the end byte.
    // The write answer has no \x80, so its text stays one piece, and a frame with an empty payload
    // gives only header and end byte.
    const std::vector<case_t> cases{
        {"whole", {}, read, {read}},
        {"a byte each", {.split_bytes = true}, write, bytes_of_write},
        {"a record each",
         {.split_records = true},
         read,
         {read.substr(0, 4), record_1, record_2, "\x05"}},
        {"a write answer's text between header and end byte",
         {.split_records = true},
         write,
         {write.substr(0, 4), "OK", "\x05"}},
        {"an answer without records",
         {.split_records = true},
         raw_frame(""),
         {"\x01\x85\x80!", "\x05"}},
        {"three equal pieces",
         {.split_segments = 3},
         read,
         {read.substr(0, 9), read.substr(9, 9), read.substr(18)}},
        {"more pieces than bytes", {.split_segments = 100}, write, bytes_of_write},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(sim::answer_pieces(c.frame, c.faults), c.pieces) << c.name;
    }
}

TEST_F(fault_modes, an_answer_a_byte_at_a_time_comes_in_a_read_per_byte) {
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    sim.set_faults("TEST1", {.split_bytes = true, .split_pause_ms = 50});
    c.send(raw_frame("W3;1;9;"));
    for (const char byte : raw_frame("OK")) {
        EXPECT_EQ(c.read_some(5000), std::string(1, byte));
    }
}

TEST_F(fault_modes, content_faults_of_answers) {
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");

    // The length field says one byte more than is sent: 26 for the 25 bytes here, 8 for the 7 of
    // the write answer. read_frame would wait for the missing byte until its time ran out, so the
    // known size is read instead.
    sim.set_faults("TEST1", {.wrong_length = true});
    c.send(raw_frame("R3;1;1;"));
    std::string answer = c.read_bytes(raw_frame(record_1 + record_2).size());
    EXPECT_EQ(raw_length(answer), static_cast<int>(answer.size()) + 1);
    EXPECT_EQ(answer.substr(3), "!" + record_1 + record_2 + "\x05");
    // Writes the 0 already stored, so record_1 still describes the row for the checks that follow.
    c.send(raw_frame("W3;1;0;"));
    answer = c.read_bytes(7);
    EXPECT_EQ(answer, "\x01\x88\x80!OK\x05");

    // The \x80 of the last record is gone and the length field fits the shorter frame, so only the
    // record's missing end gives the fault away.
    sim.set_faults("TEST1", {.missing_end_mark = true});
    EXPECT_EQ(c.exchange("R3;1;1;"), raw_frame(record_1 + "3;2;0;;0;"));

    // The first record is filled up to 600 bytes before its \x80: 9 bytes of text and 591 of X, at
    // offsets 4 to 603. The length field stays right, 4 + 601 + 10 + 1 = 616 in all.
    sim.set_faults("TEST1", {.oversized_record = true});
    answer = c.exchange("R3;1;1;");
    EXPECT_EQ(raw_length(answer), static_cast<int>(answer.size()));
    EXPECT_EQ(answer.substr(4, 600), "3;1;0;;0;" + std::string(591, 'X'));
    EXPECT_EQ(answer.substr(604), "\x80" + record_2 + "\x05");

    sim.set_faults("TEST1", {.garbage = true});
    c.send(raw_frame("R3;1;1;"));
    answer = c.read_bytes(64, 2000);
    EXPECT_EQ(answer.size(), 64U);
    EXPECT_NE(raw_length(answer), 64);
    EXPECT_EQ(c.read_some(200), ""); // nothing more

    sim.clear_faults("TEST1");
    EXPECT_EQ(c.exchange("R3;1;0;"), raw_frame(record_1));
}

TEST_F(fault_modes, delay_and_close_after_frames) {
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    // The close counts answered frames and not the handshake: the first answer leaves the
    // connection open, the second is sent whole and then closes it.
    sim.set_faults("TEST1", {.answer_delay_ms = 400, .close_after_frames = 2});
    const auto before = std::chrono::steady_clock::now();
    c.send(raw_frame("R3;1;0;"));
    EXPECT_EQ(c.read_some(150), ""); // not yet
    EXPECT_EQ(c.read_frame(), raw_frame(record_1));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    EXPECT_FALSE(c.closed());
    EXPECT_EQ(c.exchange("R3;2;0;"), raw_frame(record_2));
    EXPECT_TRUE(c.wait_closed());

    // Close after 0: right after "Ready".
    sim.set_faults("TEST1", {.close_after_frames = 0});
    raw_client d(sim.port());
    EXPECT_EQ(d.handshake("TEST1"), "Ready");
    EXPECT_TRUE(d.wait_closed());
}

// A long wire: three requests sent together are answered each a link delay after it came,
// not one after another as a register's own --delay answers them; "Ready" comes late too.
TEST_F(fault_modes, link_delay_answers_requests_sent_together_side_by_side) {
    using clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    constexpr int wire_ms = 400;
    const std::string three = raw_frame("R3;1;0;") + raw_frame("R3;2;0;") + raw_frame("R3;1;0;");
    sim.set_faults("TEST1", {.link_delay_ms = wire_ms});
    raw_client c(sim.port());
    auto sent = clock::now();
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_GE(clock::now() - sent, milliseconds(wire_ms));
    sent = clock::now();
    c.send(three);
    EXPECT_EQ(c.read_some(wire_ms / 2), "") << "not before its time";
    std::vector<clock::time_point> came;
    for (const std::string& expected : {record_1, record_2, record_1}) {
        EXPECT_EQ(c.read_frame(), raw_frame(expected));
        came.push_back(clock::now());
    }
    EXPECT_GE(came.front() - sent, milliseconds(wire_ms));
    // Served one after another, the third answer would come two delays, 800 ms, after the first.
    // Side by side they wait out the same delay and arrive close together.
    EXPECT_LT(came.back() - came.front(), milliseconds(wire_ms))
        << "the answers waited for each other";
    // Alternation over the same wire: each exchange takes the delay again.
    sent = clock::now();
    EXPECT_EQ(c.exchange("R3;2;0;"), raw_frame(record_2));
    EXPECT_GE(clock::now() - sent, milliseconds(wire_ms));

    // The register's own time, for contrast: the third answer comes after three delays.
    sim.set_faults("TEST1", {.answer_delay_ms = wire_ms / 2});
    raw_client d(sim.port());
    ASSERT_EQ(d.handshake("TEST1"), "Ready");
    sent = clock::now();
    d.send(three);
    for (const std::string& expected : {record_1, record_2, record_1}) {
        EXPECT_EQ(d.read_frame(), raw_frame(expected));
    }
    EXPECT_GE(clock::now() - sent, milliseconds(3 * wire_ms / 2));
}

// The counting faults over a long wire count the answers as they are delivered.
TEST_F(fault_modes, link_delay_keeps_the_closing_faults) {
    // The three requests leave in one send, yet the third gets no answer: the close follows the
    // second answer delivered, not the second request received.
    sim.set_faults("TEST1", {.close_after_frames = 2, .link_delay_ms = 50});
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    c.send(raw_frame("R3;1;0;") + raw_frame("R3;2;0;") + raw_frame("R3;1;0;"));
    EXPECT_EQ(c.read_frame(), raw_frame(record_1));
    EXPECT_EQ(c.read_frame(), raw_frame(record_2));
    EXPECT_TRUE(c.wait_closed());

    sim.set_faults("TEST1", {.close_mid_answer = 2, .link_delay_ms = 50});
    raw_client d(sim.port());
    ASSERT_EQ(d.handshake("TEST1"), "Ready");
    d.send(raw_frame("R3;1;0;") + raw_frame("R3;2;0;"));
    EXPECT_EQ(d.read_frame(), raw_frame(record_1));
    // Asks for more than can come, so that the read goes on until it meets the close and closed()
    // can be checked at once. The frame is 15 bytes, of which 15 / 2 = 7 arrive.
    EXPECT_EQ(d.read_bytes(64, 2000),
              raw_frame(record_2).substr(0, raw_frame(record_2).size() / 2));
    EXPECT_TRUE(d.closed());

    sim.set_faults("TEST1", {.silent_after_frames = 1, .link_delay_ms = 50});
    raw_client e(sim.port());
    ASSERT_EQ(e.handshake("TEST1"), "Ready");
    e.send(raw_frame("R3;1;0;") + raw_frame("R3;2;0;"));
    EXPECT_EQ(e.read_frame(), raw_frame(record_1));
    EXPECT_EQ(e.read_some(300), "");
    EXPECT_FALSE(e.closed());
}

// A relay that serves one request at a time: of requests sent together only the first is
// answered, with or without a long wire; one sent after its answer is served again.
TEST_F(fault_modes, drop_while_busy_answers_only_the_first_of_requests_sent_together) {
    const std::vector<sim::fault_settings> relays{
        {.answer_delay_ms = 50, .drop_while_busy = true},
        {.drop_while_busy = true},
        {.drop_while_busy = true, .link_delay_ms = 50},
    };
    for (std::size_t k = 0; k < relays.size(); ++k) {
        SCOPED_TRACE(k);
        sim.set_faults("TEST1", relays[k]);
        raw_client c(sim.port());
        ASSERT_EQ(c.handshake("TEST1"), "Ready");
        c.send(raw_frame("R3;1;0;") + raw_frame("R3;2;0;") + raw_frame("R3;2;0;"));
        EXPECT_EQ(c.read_frame(), raw_frame(record_1));
        // 300 ms is well past the 50 ms delays, so a late answer would show here and not be taken
        // for the answer to the next request.
        EXPECT_EQ(c.read_some(300), "") << "a request sent while busy was answered";
        EXPECT_FALSE(c.closed());
        EXPECT_EQ(c.exchange("R3;2;0;"), raw_frame(record_2));
    }
}

// A register reached only on a later try: the first handshakes naming it are refused as an
// unknown identifier's, the ones after served; other devices are not counted with it.
TEST_F(fault_modes, refuse_first_handshakes_then_serve) {
    // The count belongs to the device and runs across connections, as each refused handshake ends
    // its own connection.
    sim.set_faults("TEST1", {.refuse_first = 2});
    for (int attempt = 1; attempt <= 2; ++attempt) {
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST1"), "Unknown") << "attempt " << attempt;
        EXPECT_TRUE(c.wait_closed()) << "attempt " << attempt;
        raw_client other(sim.port());
        EXPECT_EQ(other.handshake("TEST2"), "Ready") << "attempt " << attempt;
    }
    raw_client c(sim.port());
    EXPECT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_EQ(c.exchange("R3;1;0;"), raw_frame(record_1));
}

// A register that stops answering: frames after the first are taken and never answered, and
// the connection stays open.
TEST_F(fault_modes, silent_after_frames_keeps_the_connection_open) {
    sim.set_faults("TEST1", {.silent_after_frames = 1});
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_EQ(c.exchange("R3;1;0;"), raw_frame(record_1));
    c.send(raw_frame("R3;2;0;"));
    EXPECT_EQ(c.read_some(300), "");
    EXPECT_FALSE(c.closed());
    // The frame left unanswered is still recorded as received: two requests, one answer.
    EXPECT_EQ(sim.requests().size(), 2u);

    sim.set_faults("TEST1", {.silent_after_frames = 0});
    raw_client d(sim.port());
    ASSERT_EQ(d.handshake("TEST1"), "Ready");
    d.send(raw_frame("R3;1;0;"));
    EXPECT_EQ(d.read_some(300), "");
    EXPECT_FALSE(d.closed());
}

TEST_F(fault_modes, silent_or_garbage_in_place_of_ready) {
    {
        sim.set_faults("TEST1", {.silent_after_ready = true});
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST1"), "Ready");
        c.send(raw_frame("W3;1;9;"));
        EXPECT_EQ(c.read_some(300), "");
        EXPECT_FALSE(c.closed());
        EXPECT_EQ(sim.read_record("TEST1", 3, 1).at(0), "0") << "a silent register stores nothing";
    }
    {
        sim.set_faults("TEST1", {.garbage_ready = true});
        raw_client c(sim.port());
        std::string answer = c.handshake("TEST1");
        // One read may return only part of the garbage, so the rest is gathered up to
        // garbage_length.
        answer += c.read_bytes(sim::garbage_length - answer.size(), 2000);
        EXPECT_EQ(answer.size(), static_cast<std::size_t>(sim::garbage_length));
        EXPECT_EQ(answer.find("Ready"), std::string::npos);
        EXPECT_EQ(c.read_some(200), "") << "nothing more";
    }
}

TEST_F(fault_modes, the_largest_length_field_over_the_real_answer) {
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    sim.set_faults("TEST1", {.max_length_field = true});
    c.send(raw_frame("R3;1;1;"));
    const std::string whole = raw_frame(record_1 + record_2);
    // The largest length is 127 x 128 + 127 = 16383, all 14 bits set. Only the real size is read,
    // as read_frame would wait for bytes that never come; the comparison then leaves out the two
    // length bytes.
    const std::string answer = c.read_bytes(whole.size());
    EXPECT_EQ(raw_length(answer), 16383);
    EXPECT_EQ(answer.substr(0, 1) + answer.substr(3), whole.substr(0, 1) + whole.substr(3));
    EXPECT_EQ(c.read_some(200), ""); // nothing more follows
}

// The connection closes with an answer half sent: "Ready" itself, or the answer after those
// sent whole. A write whose answer is cut has been stored.
TEST_F(fault_modes, closed_mid_answer) {
    {
        sim.set_faults("TEST1", {.close_mid_answer = 0});
        raw_client c(sim.port());
        EXPECT_EQ(c.handshake("TEST1"), "Re");
        EXPECT_TRUE(c.wait_closed());
    }
    // The handshake does not count here: the first frame's answer goes out whole and the second is
    // cut to 7 / 2 = 3 bytes. With 0 above it was "Ready" that was cut, to 5 / 2 = 2.
    sim.set_faults("TEST1", {.close_mid_answer = 2});
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_EQ(c.exchange("R3;1;0;"), raw_frame(record_1));
    c.send(raw_frame("W3;1;9;"));
    EXPECT_EQ(c.read_bytes(7), raw_frame("OK").substr(0, 3));
    EXPECT_TRUE(c.closed());
    // The value is stored although its answer was cut, so a client cannot conclude from a broken
    // answer that nothing was written.
    EXPECT_EQ(sim.read_record("TEST1", 3, 1).at(0), "9");
}

// The answer faults start at a frame: the ones before it are answered as they should be.
TEST_F(fault_modes, answer_faults_from_a_frame_on) {
    raw_client c(sim.port());
    // Frames count from 1 and the handshake is not one of them, so the first two are answered
    // rightly and the third gets a length of 16 for its 15 bytes.
    sim.set_faults("TEST1", {.wrong_length = true, .faults_from_frame = 3});
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    EXPECT_EQ(c.exchange("R3;1;0;"), raw_frame(record_1));
    EXPECT_EQ(c.exchange("R3;2;0;"), raw_frame(record_2));
    c.send(raw_frame("R3;1;0;"));
    const std::string answer = c.read_bytes(raw_frame(record_1).size());
    EXPECT_EQ(raw_length(answer), static_cast<int>(answer.size()) + 1);

    sim.set_faults("TEST1", {.silent_after_ready = true, .faults_from_frame = 2});
    raw_client d(sim.port());
    ASSERT_EQ(d.handshake("TEST1"), "Ready");
    EXPECT_EQ(d.exchange("R3;1;0;"), raw_frame(record_1));
    d.send(raw_frame("R3;2;0;"));
    EXPECT_EQ(d.read_some(300), "");
    d.send(raw_frame("R3;2;0;"));
    EXPECT_EQ(d.read_some(300), "") << "silent from its first silent frame on";
}

TEST(faults_for_frame, clears_the_answer_faults_before_their_frame_only) {
    const sim::fault_settings all{.split_bytes = true,
                                  .answer_delay_ms = 5,
                                  .close_after_frames = 4,
                                  .wrong_length = true,
                                  .garbage = true,
                                  .silent_after_ready = true,
                                  .max_length_field = true,
                                  .close_mid_answer = 3,
                                  .faults_from_frame = 2};
    EXPECT_EQ(sim::faults_for_frame(all, 2), all);
    EXPECT_EQ(sim::faults_for_frame(all, 3), all);
    // Before frame 2 the splitting, delay, wrong length, garbage, silence and largest length go
    // back to their defaults. The two closing faults, which carry frame counts of their own, 4 and
    // 3 here, stay.
    EXPECT_EQ(sim::faults_for_frame(all, 1),
              (sim::fault_settings{
                  .close_after_frames = 4, .close_mid_answer = 3, .faults_from_frame = 2}));
}

TEST_F(fault_modes, stop_cuts_pauses_short) {
    // An hour, 3,600,000 ms. Should stop() wait the pause out, the test would hang for that long,
    // so its early return is itself part of the check.
    sim.set_faults("TEST1", {.answer_delay_ms = 60 * 60 * 1000});
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    c.send(raw_frame("R3;1;0;"));
    EXPECT_EQ(c.read_some(100), "");
    sim.stop(); // returns although an answer is an hour away
    EXPECT_TRUE(c.wait_closed());
}

} // namespace
} // namespace kaltrix::test
