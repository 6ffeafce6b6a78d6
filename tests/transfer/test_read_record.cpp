// The read transaction against a scripted relay server on loopback: which requests go out,
// how records are taken from an answer, and what every kind of bad or missing answer gives.
#include "transfer/reading.h"

#include "base/errors.h"
#include "text/cp1251.h"
#include "throwing_channel.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::payload_of;
using test::read_answer;
using test::register_answer;
using test::script_server;
using test::scripted_answer;
using test::transfer_rig;

// The tests compare these texts whole, so their spacing matters: nothing_came has no space after
// its full stop, while mismatch has one. Both begin with the text of failed, which alone stands
// for a record that could not be taken.
const char* const mismatch =
    "Сбой при получении или обработке информации. Длина возвращаемых не соответствует!";
const char* const nothing_came =
    "Сбой при получении или обработке информации.Длина возвращаемых данных 0!";
const char* const failed = "Сбой при получении или обработке информации.";

// Every record "<k>x;" after its two leading items: one field.
std::string one_field(int k) {
    return std::to_string(k) + "x;";
}

// A server that answers every read like a register of `records` records.
script_server register_server(int records, std::function<std::string(int)> fields = one_field) {
    // Captured by copy, because the server goes on calling the handler after this function has
    // returned and its parameters are gone.
    return script_server([records, fields](const std::string& request, int) {
        return scripted_answer{{register_answer(request, records, fields)}};
    });
}

// The requests without their framing, in the order the server got them, so that a test can state
// the whole exchange as a list of texts. A request too many or a repeated one then fails the
// comparison as surely as a wrong one.
std::vector<std::string> payloads(const script_server& server) {
    std::vector<std::string> result;
    for (const auto& r : server.requests()) {
        result.push_back(payload_of(r));
    }
    return result;
}

// The count in a request is the number of records wanted after the first, so "R0;1;13;" asks for
// 14 records, 1 to 14. The next request starts at 15, and at 29 only one more record is left
// before 30, which lowers the count to 1. The 27 other calls are served from the answer already
// held.
TEST(ReadRecord, BatchRequestsCoverTheIntervalWithTheCountLoweredAtItsEnd) {
    script_server server = register_server(14000);
    transfer_rig rig;
    rig.connect(server.port());
    for (int k = 1; k <= 30; ++k) {
        const int r = read_record(rig.ctx, 0, k, 30, 1);
        const std::string expected = "0;" + std::to_string(k) + ";" + one_field(k) + ";";
        // One field is below table 0's threshold of 12 separators: one ";" is appended.
        ASSERT_EQ(rig.state.buffer.record(), expected) << "record " << k;
        // The result counts the terminator as well as the text: record 1 is "0;1;1x;;", 8
        // characters, and gives 9.
        ASSERT_EQ(r, static_cast<int>(expected.size()) + 1);
    }
    EXPECT_EQ(payloads(server), (std::vector<std::string>{"R0;1;13;", "R0;15;13;", "R0;29;1;"}));
    EXPECT_EQ(rig.state.cursor.remaining, 0);
    EXPECT_TRUE(rig.ui.messages().empty());
    // The first request as bytes, start byte to end byte.
    EXPECT_EQ(server.requests().at(0), std::string("\x01\x8D\x80\x21R0;1;13;\x05"));
}

// With the batch flag at 0 the count sent is 0, so the answer holds the one record asked for.
// Nothing is left for the next call, and each of the three records costs a request although they
// follow one another.
TEST(ReadRecord, SingleRecordModeSendsOneRequestPerRecord) {
    script_server server = register_server(14000);
    transfer_rig rig;
    rig.connect(server.port());
    for (int k = 5; k <= 7; ++k) {
        ASSERT_GT(read_record(rig.ctx, 0, k, 7, 0), 1);
        EXPECT_EQ(rig.state.buffer.record(), "0;" + std::to_string(k) + ";" + one_field(k) + ";");
        EXPECT_EQ(rig.state.cursor.remaining, 0);
    }
    EXPECT_EQ(payloads(server), (std::vector<std::string>{"R0;5;0;", "R0;6;0;", "R0;7;0;"}));
}

// The last record, 0, lies below the record asked for, 1, so there is no count to work out and its
// place in the request stays empty: "R5;1;;". The batch flag is set, yet nothing is held, and the
// second identical call has to send the request again.
TEST(ReadRecord, LastRecordBelowTheRecordLeavesTheCountOutAndHoldsNothing) {
    script_server server = register_server(1, [](int) { return std::string("1;8;"); });
    transfer_rig rig;
    rig.connect(server.port());
    EXPECT_GT(read_record(rig.ctx, 5, 1, 0, 1), 1);
    EXPECT_EQ(rig.state.cursor.remaining, 0);
    EXPECT_GT(read_record(rig.ctx, 5, 1, 0, 1), 1);
    EXPECT_EQ(payloads(server), (std::vector<std::string>{"R5;1;;", "R5;1;;"}));
}

TEST(ReadRecord, RecordShortOfTheThresholdGetsASeparatorAndTheNextIsTakenWhole) {
    // Table 0's threshold is 12 separators; the second record has exactly 12.
    const std::string full = "0;2;1;2;3;4;5;6;7;8;9;10;";
    script_server server([&](const std::string&, int) {
        return scripted_answer{{read_answer({"0;1;A;B", full})}};
    });
    transfer_rig rig;
    rig.connect(server.port());
    // "0;1;A;B" has 3 separators, fewer than 12, so one ";" is added. It is one only, not as many
    // as would reach 12. That makes 8 characters, and 9 with the terminator.
    EXPECT_EQ(read_record(rig.ctx, 0, 1, 2, 1), 9);
    EXPECT_EQ(rig.state.buffer.record(), "0;1;A;B;");
    // With exactly 12 separators the record is not below the threshold and comes out unchanged, so
    // the result is its own length plus the terminator.
    EXPECT_EQ(read_record(rig.ctx, 0, 2, 2, 1), static_cast<int>(full.size()) + 1);
    EXPECT_EQ(rig.state.buffer.record(), full);
    // The second record came out of the first answer. It would be damaged if the separator added
    // to the first record were written over the bytes that follow it there.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The record's own two 0x80 bytes and the end mark after them make a run of three. Ending the
// record at the first would lose two bytes of text and leave the next record starting with stray
// marks, so the second read is checked too.
TEST(ReadRecord, RunsOfRecordMarksStayInTheTextAndOnlyTheLastEndsTheRecord) {
    std::string first = "0;1;a\x80\x80";
    script_server server([&](const std::string&, int) {
        return scripted_answer{{read_answer({first, "0;2;b;"})}};
    });
    transfer_rig rig;
    rig.connect(server.port());
    ASSERT_GT(read_record(rig.ctx, 0, 1, 2, 1), 1);
    EXPECT_EQ(rig.state.buffer.record(), "0;1;a\x80\x80;");
    ASSERT_GT(read_record(rig.ctx, 0, 2, 2, 1), 1);
    EXPECT_EQ(rig.state.buffer.record(), "0;2;b;;");
}

// A held answer serves a call only if both the table and the record are the ones expected next.
// Each of the two conditions is broken here in turn.
TEST(ReadRecord, AnotherRecordOrAnotherTableDropsTheHeldAnswer) {
    script_server server = register_server(14000);
    transfer_rig rig;
    rig.connect(server.port());
    ASSERT_GT(read_record(rig.ctx, 0, 1, 100, 1), 1);
    // The answer brought records 1 to 14; record 1 has been taken, which leaves 13.
    EXPECT_EQ(rig.state.cursor.remaining, 13);
    ASSERT_GT(read_record(rig.ctx, 0, 2, 100, 1), 1); // from the held answer
    ASSERT_GT(read_record(rig.ctx, 0, 7, 100, 1), 1); // not the expected 3
    EXPECT_EQ(rig.state.buffer.record(), "0;7;7x;;");
    // Record 8 is the one expected after 7, so the table number alone makes the held answer
    // unusable. The new request also shows that the batch size depends on the table: a count of 4
    // for table 9 against 13 for table 0.
    ASSERT_GT(read_record(rig.ctx, 9, 8, 100, 1), 1); // another table
    EXPECT_EQ(rig.state.buffer.record(), "9;8;8x;;");
    EXPECT_EQ(payloads(server), (std::vector<std::string>{"R0;1;13;", "R0;7;13;", "R9;8;4;"}));
}

// A call without the batch flag may still take its record from an answer held for a batched
// one: the cursor must move past it all the same, or the same record asked again would be
// given the next one's text.
TEST(ReadRecord, ARecordTakenFromAHeldAnswerMovesTheCursorWhateverTheFlag) {
    script_server server = register_server(14000);
    transfer_rig rig;
    rig.connect(server.port());
    ASSERT_GT(read_record(rig.ctx, 0, 1, 100, 1), 1);
    // Taking record 2 moves the cursor on to 3, so the next request for record 2 no longer matches
    // the held answer and goes to the server.
    ASSERT_GT(read_record(rig.ctx, 0, 2, 100, 0), 1); // from the held answer
    EXPECT_EQ(rig.state.buffer.record(), "0;2;2x;;");
    for (const int batch : {0, 1}) {
        ASSERT_GT(read_record(rig.ctx, 0, 2, 100, static_cast<std::uint8_t>(batch)), 1) << batch;
        EXPECT_EQ(rig.state.buffer.record(), "0;2;2x;;") << batch;
    }
    // The last pass of the loop, with the flag at 1, fetched records 2 to 15, so record 3 is
    // already held. Five reads after the first one have cost only two more requests.
    ASSERT_GT(read_record(rig.ctx, 0, 3, 100, 0), 1); // from the answer held again
    EXPECT_EQ(rig.state.buffer.record(), "0;3;3x;;");
    EXPECT_EQ(payloads(server), (std::vector<std::string>{"R0;1;13;", "R0;2;0;", "R0;2;13;"}));
}

// A held answer that ends before the record asked for was cut short: the record is asked for
// on its own request, not skipped. Only an answer to that request holding nothing gives 0.
TEST(ReadRecord, AnswerEndingEarlyIsAskedAgainFromTheRecordItLacks) {
    // The register is given as many records as the number of the first one asked for, so the
    // answer ends right after that record whatever count was requested.
    script_server server([](const std::string& request, int) {
        const int first = test::parse_read(request).first;
        // Only the first record asked for, although more were; nothing at all for record 5.
        return scripted_answer{
            {first == 5 ? read_answer({}) : register_answer(request, first, one_field)}};
    });
    transfer_rig rig;
    rig.connect(server.port());
    ASSERT_GT(read_record(rig.ctx, 0, 1, 30, 1), 1);
    // The request for record 1 asked for 14 records but the answer held one. The cursor still
    // expects record 2 there, the text has run out, and record 2 is requested afresh with a full
    // count.
    ASSERT_GT(read_record(rig.ctx, 0, 2, 30, 1), 1);
    EXPECT_EQ(rig.state.buffer.record(), "0;2;2x;;");
    ASSERT_GT(read_record(rig.ctx, 0, 3, 30, 1), 1);
    EXPECT_EQ(rig.state.buffer.record(), "0;3;3x;;");
    // An empty answer to the record's own request gives 0, which callers must keep apart from the
    // -1 of a failed exchange: no message is shown, and the cursor stays at record 5 instead of
    // passing it.
    EXPECT_EQ(read_record(rig.ctx, 0, 5, 30, 1), 0);
    EXPECT_EQ(rig.state.cursor.next_record, 5);
    EXPECT_EQ(payloads(server),
              (std::vector<std::string>{"R0;1;13;", "R0;2;13;", "R0;3;13;", "R0;5;13;"}));
    EXPECT_TRUE(rig.ui.messages().empty());
}

TEST(ReadRecord, AnswerSplitOverSeveralReadsIsGatheredAndAccepted) {
    struct split_case {
        const char* name;
        std::vector<std::size_t> cuts; // piece boundaries in the answer
    };
    const std::vector<split_case> cases{
        {"inside the length field", {2}},
        {"after the header and mid-record", {4, 20}},
        {"byte by byte at the end", {30, 31, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server([&](const std::string& request, int) {
            const std::string answer = register_answer(request, 14000, one_field);
            scripted_answer a;
            // The cuts are offsets into the whole frame: {30, 31, 32} gives bytes 0 to 29, then
            // byte 30, then byte 31, then all the rest. A cut at 2 leaves the start byte and the
            // first byte of the length field in the first piece.
            std::size_t from = 0;
            for (const std::size_t cut : c.cuts) {
                a.pieces.push_back(answer.substr(from, cut - from));
                from = cut;
            }
            a.pieces.push_back(answer.substr(from));
            return a;
        });
        transfer_rig rig;
        rig.connect(server.port());
        for (int k = 1; k <= 14; ++k) {
            ASSERT_GT(read_record(rig.ctx, 0, k, 14, 1), 1) << k;
        }
        EXPECT_EQ(rig.state.buffer.record(), "0;14;14x;;");
        // An incomplete answer is waited for, not asked for again: all 14 records come from one
        // request.
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    }
}

TEST(ReadRecord, AnswerLongerThanOneReadIsGatheredWithinTheBuffer) {
    // 14 records of 150 bytes: about 2100 bytes, more than one read of 1600 takes.
    const auto wide = [](int k) { return std::string(144, static_cast<char>('a' + k % 26)) + ";"; };
    // Each of the 14 records is filled with a letter of its own, so text taken from the wrong
    // place in the gathered answer would show in the comparison.
    script_server server = register_server(14000, wide);
    transfer_rig rig;
    rig.connect(server.port());
    for (int k = 1; k <= 14; ++k) {
        ASSERT_GT(read_record(rig.ctx, 0, k, 14, 1), 1) << k;
        EXPECT_EQ(rig.state.buffer.record(), "0;" + std::to_string(k) + ";" + wide(k) + ";");
    }
    // Confirms that the answer really was longer than one read takes; with shorter records the
    // test would pass without gathering anything.
    EXPECT_GT(rig.state.received, 1600u);
    EXPECT_TRUE(rig.ui.messages().empty());
}

// An answer whose length field is off by `delta`.
std::string with_length(std::string frame, int length) {
    // The frame is a copy, and its length field starts right after the start byte. The number
    // passed in is the complete length to be stated, so callers add to or subtract from the
    // frame's real size themselves.
    encode_length(frame.data() + 1, length);
    return frame;
}

// A rejected answer does not end the read. It is reported and dropped, and the wait goes on until
// it runs out with nothing acceptable, hence the message about no data at the end of every case.
// Two bad answers therefore give two mismatch messages but still a single result of -1.
TEST(ReadRecord, AnswersThatCanNeverMatchTheirLengthAreRejected) {
    struct length_case {
        const char* name;
        std::function<std::vector<std::string>(const std::string&)> pieces;
        int mismatches;
    };
    const auto good = [](const std::string& request) {
        return register_answer(request, 14000, one_field);
    };
    const std::vector<length_case> cases{
        {"length one more than the bytes",
         [&](const std::string& r) {
             const std::string a = good(r);
             return std::vector<std::string>{with_length(a, static_cast<int>(a.size()) + 1)};
         },
         1},
        {"length one less than the bytes",
         [&](const std::string& r) {
             const std::string a = good(r);
             return std::vector<std::string>{with_length(a, static_cast<int>(a.size()) - 1)};
         },
         1},
        {"two short answers, one message each",
         [&](const std::string& r) {
             const std::string a = good(r);
             const std::string bad = with_length(a, static_cast<int>(a.size()) - 1);
             return std::vector<std::string>{bad, bad};
         },
         2},
        {"length beyond the receive buffer",
         [&](const std::string& r) {
             const std::string a = good(r);
             return std::vector<std::string>{with_length(a, 3001)};
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server(
            [&](const std::string& request, int) { return scripted_answer{c.pieces(request)}; });
        transfer_rig rig;
        // No case ever gets an answer it can accept, so this wait has to run out each time; a
        // short one keeps the test quick.
        rig.ctx.waits.read_wait_ms = 80;
        rig.connect(server.port());
        EXPECT_EQ(read_record(rig.ctx, 0, 1, 14, 1), -1);
        EXPECT_EQ(rig.ui.count(mismatch), c.mismatches)
            << ::testing::PrintToString(rig.ui.texts_utf8());
        // Calling back() on an empty list is undefined, so the test must stop here if no message
        // was shown.
        ASSERT_FALSE(rig.ui.messages().empty());
        // The messages are stored in code page 1251, so the UTF-8 constant is converted before it
        // is compared.
        EXPECT_EQ(rig.ui.messages().back().text, cp(nothing_came));
        EXPECT_EQ(rig.state.cursor.remaining, 0);
    }
}

TEST(ReadRecord, SilentServerOrInactiveSocketGivesNoAnswer) {
    {
        SCOPED_TRACE("silent server");
        script_server server([](const std::string&, int) { return scripted_answer{}; });
        transfer_rig rig;
        rig.ctx.waits.read_wait_ms = 20;
        rig.connect(server.port());
        EXPECT_EQ(read_record(rig.ctx, 0, 1, 14, 1), -1);
        EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{nothing_came});
        EXPECT_EQ(rig.state.cursor.remaining, 0);
        // The request is not repeated when the wait runs out.
        EXPECT_EQ(server.requests().size(), 1u);
    }
    {
        SCOPED_TRACE("socket not open");
        transfer_rig rig;
        EXPECT_EQ(read_record(rig.ctx, 0, 1, 14, 1), -1);
        EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{nothing_came});
        // A socket that was never opened counts as a missing answer, not as a lost connection, so
        // the link is still shown as up.
        EXPECT_TRUE(IsLinkUp(rig.display));
    }
}

TEST(ReadRecord, TableOutsideTheReadProfileIsRefusedBeforeAnythingIsSent) {
    script_server server = register_server(10);
    transfer_rig rig;
    rig.connect(server.port());
    // Table 1 lies between tables 0 and 5, which other tests read, so a check of the lowest and
    // highest number alone would not refuse it.
    for (const int table : {1, -1, 137}) {
        EXPECT_EQ(read_record(rig.ctx, table, 1, 1, 1), -1);
    }
    EXPECT_EQ(rig.ui.count("Table no exist!!"), 3);
    EXPECT_TRUE(server.requests().empty());
}

// The first answer is framed directly, without the end mark that read_answer puts after a record.
// The third is the smallest one too long: 4 + 495 bytes make 499, the added ";" makes 500, and the
// terminator would be byte 501 of an area of 500.
TEST(ReadRecord, RecordsThatCannotBeTakenFailWithoutOverrunningTheRecordArea) {
    struct bad_case {
        const char* name;
        std::string answer;
    };
    const std::vector<bad_case> cases{
        {"record without its end mark", build_frame("0;1;abc;")},
        {"record longer than the record area", read_answer({"0;1;" + std::string(600, 'z') + ";"})},
        {"record that fills the area with its appended separator",
         read_answer({"0;1;" + std::string(495, 'z')})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server([&](const std::string&, int) { return scripted_answer{{c.answer}}; });
        transfer_rig rig;
        rig.connect(server.port());
        EXPECT_EQ(read_record(rig.ctx, 0, 1, 14, 1), -1);
        EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{failed});
        // The request was for 14 records, but after a failure nothing of the answer may be used
        // for a later call.
        EXPECT_EQ(rig.state.cursor.remaining, 0);
        // The flags behind the record area are untouched.
        EXPECT_EQ(rig.state.buffer.stop_requested, 0);
        EXPECT_EQ(rig.state.buffer.skip_requested, 0);
        EXPECT_EQ(rig.state.buffer.repeat_requested, 0);
    }
}

TEST(ReadRecord, LongestRecordThatFitsIsTakenWhole) {
    // 498 bytes and the appended ";" and the terminator fill the 500 bytes exactly.
    const std::string longest = "0;1;" + std::string(494, 'q');
    script_server server(
        [&](const std::string&, int) { return scripted_answer{{read_answer({longest})}}; });
    transfer_rig rig;
    rig.connect(server.port());
    // 4 + 494 bytes, the added ";" and the terminator: one byte fewer than the shortest record
    // refused in the test before.
    EXPECT_EQ(read_record(rig.ctx, 0, 1, 1, 1), 500);
    EXPECT_EQ(rig.state.buffer.record(), longest + ";");
}

TEST(ReadRecord, ServerClosingDuringTheExchangeIsALostConnection) {
    script_server server([](const std::string& request, int index) {
        if (index == 0) {
            return scripted_answer{{register_answer(request, 14000, one_field)}};
        }
        scripted_answer closing;
        // With no pieces set, the connection closes without a single byte of an answer.
        closing.close_after = true;
        return closing;
    });
    transfer_rig rig;
    rig.connect(server.port());
    // These 14 records all come from the first answer, so the closing is met only by the second
    // request, sent for record 15.
    for (int k = 1; k <= 14; ++k) {
        ASSERT_GT(read_record(rig.ctx, 0, k, 30, 1), 1);
    }
    EXPECT_EQ(read_record(rig.ctx, 0, 15, 30, 1), -1);
    EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{"Ошибка! Потеряно соединение TCP/IP!"});
    EXPECT_EQ(rig.display.socket_lamp(), lamp_colour::red);
    EXPECT_EQ(rig.display.register_lamp(), lamp_colour::red);
    EXPECT_EQ(rig.display.status_text(), cp("Не подключена"));
    EXPECT_EQ(rig.display.connect_caption(), cp("Подключить"));
    EXPECT_TRUE(rig.window.closed());
    EXPECT_EQ(rig.state.cursor.remaining, 0);
    EXPECT_EQ(rig.state.buffer.stop_requested, 1); // the read loop clears it at its end
    EXPECT_TRUE(rig.socket.is_open());             // the socket itself stays open
}

// Only link_error is turned into -1 and a lost connection; other exceptions pass through to the
// caller with no message shown. In both cases the held answer must be given up, or the next call
// would read old bytes as its own answer.
TEST(ReadRecord, OnlyTheChannelsOwnErrorIsALostConnectionAndNoneLeavesAStaleAnswer) {
    struct fault_case {
        const char* name;
        std::function<void(test::throwing_channel&)> arm; // on the request for record 2
        const char* escapes; // what() of the exception that comes out; nullptr: none
        std::vector<std::string> messages;
    };
    using call = test::throwing_channel::call;
    const std::vector<fault_case> cases{
        {"the channel's error",
         [](test::throwing_channel& c) { c.throw_at(call::write, link_error("send: EPIPE")); },
         nullptr,
         {"Ошибка! Потеряно соединение TCP/IP!"}},
        {"a broken invariant",
         [](test::throwing_channel& c) {
             c.throw_at(call::write, std::logic_error("broken invariant"));
         },
         "broken invariant",
         {}},
        {"out of memory",
         [](test::throwing_channel& c) { c.throw_at(call::write, std::bad_alloc()); },
         "std::bad_alloc",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server = register_server(14000);
        transfer_rig rig;
        rig.connect(server.port());
        test::throwing_channel faulty(rig.socket);
        // A context of its own puts the faulty channel in place of the rig's socket. It shares the
        // rig's state, messages, window and display, so the checks below can still be made on the
        // rig.
        transfer_context ctx{rig.state, faulty, rig.ui, rig.window, rig.display};
        // Record 1 leaves its answer held in the receive buffer.
        ASSERT_GT(read_record(ctx, 0, 1, 1, 1), 1);
        // Armed only after record 1 has been read, so the write that fails is the one carrying the
        // request for record 2.
        c.arm(faulty);
        if (c.escapes == nullptr) {
            EXPECT_EQ(read_record(ctx, 0, 2, 2, 1), -1);
        } else {
            try {
                read_record(ctx, 0, 2, 2, 1);
                // Reached only if no exception came out. It marks the test as failed but lets the
                // checks below run.
                ADD_FAILURE() << "nothing escaped";
            } catch (const std::exception& e) {
                // The text of std::bad_alloc is left to the standard library, so this comparison
                // depends on which one is used.
                EXPECT_STREQ(e.what(), c.escapes);
            }
        }
        EXPECT_EQ(rig.ui.texts_utf8(), c.messages);
        // Only a lost connection shows the link down and closes the grid window.
        EXPECT_EQ(rig.window.closed(), c.escapes == nullptr);
        EXPECT_EQ(IsLinkUp(rig.display), c.escapes != nullptr);
        EXPECT_EQ(rig.state.cursor.remaining, 0);

        // Asked again, record 2 comes from a request of its own, not from record 1's answer.
        rig.ui.clear();
        // The fault fires once, so this call goes through without disarming the channel.
        // "0;2;2x;;" has 8 characters, and the terminator makes 9.
        EXPECT_EQ(read_record(ctx, 0, 2, 2, 1), 9);
        EXPECT_EQ(rig.state.buffer.record(), "0;2;2x;;");
        // The write that threw never reached the server, so the request for record 2 appears once
        // although it was tried twice.
        EXPECT_EQ(payloads(server), (std::vector<std::string>{"R0;1;0;", "R0;2;0;"}));
        EXPECT_TRUE(rig.ui.messages().empty());
    }
}

} // namespace
} // namespace kaltrix
