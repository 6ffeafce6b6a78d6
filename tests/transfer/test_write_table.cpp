// Writing a grid interval into a register ("Записать в ЭККА") and the one-record write,
// against the simulator and, for byte-exact frames, a scripted relay server.
#include "transfer/writing.h"

#include "text/cp1251.h"
#include "throwing_channel.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::payload_of;
using test::script_server;
using test::scripted_answer;
using test::sim_fixture;

// Kept in UTF-8 because it is compared with texts_utf8(). The table write and the single-record
// write are expected to report a lost connection with this same text.
const char* const lost = "Ошибка! Потеряно соединение TCP/IP!";

// A relay server that acknowledges every frame with a well-formed answer.
script_server acknowledging_server() {
    // Neither the request nor its index is looked at, so a repeated or unexpected frame is
    // acknowledged too. Tests on this server must therefore check what was sent, not only that the
    // write succeeded.
    return script_server(
        [](const std::string&, int) { return scripted_answer{{build_frame("OK")}}; });
}

// The framing is stripped and arrival order kept. Callers may read this without waiting once a
// write has returned with its records confirmed, because an acknowledged frame has already reached
// the server.
std::vector<std::string> payloads(const script_server& server) {
    std::vector<std::string> result;
    for (const auto& r : server.requests()) {
        result.push_back(payload_of(r));
    }
    return result;
}

// Grid row r of a goods table: "c<r>", "n<r>" and empty cells.
void type_goods_rows(client_rig& rig, int from, int to) {
    // Both ends are included and rows count from 1, as in the grid: from 2 to 3 fills c2, n2, c3
    // and n3. The columns left untouched show up in a record as bare semicolons.
    for (int r = from; r <= to; ++r) {
        rig.window.set_cell(1, r, "c" + std::to_string(r));
        rig.window.set_cell(2, r, "n" + std::to_string(r));
    }
}

TEST(WriteTable, IntervalRowsGoOutAsTheRecordsFromTheFirstOnEachInAFrameOfItsOwn) {
    script_server server = acknowledging_server();
    client_rig rig;
    rig.connect(server.port());
    t& goods_table = rig.open(0);
    type_goods_rows(rig, 1, 6);
    // Arguments are first grid row, last grid row and first register record. A row's record is
    // first + (row - start), so rows 3, 4 and 5 become records 10, 11 and 12. Rows 1, 2 and 6 are
    // typed but lie outside, which shows that the interval limits what is sent.
    rig.interval(3, 5, 10);
    rig.write();

    EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    EXPECT_EQ(payloads(server),
              (std::vector<std::string>{"W0;10;c3;n3;;;;;;;;;", "W0;11;c4;n4;;;;;;;;;",
                                        "W0;12;c5;n5;;;;;;;;;"}));
    // The interval went into the model first: rows 2, 3 and 4.
    EXPECT_EQ(goods_table.get_row(2).get_cell(0), "c3");
    EXPECT_EQ(goods_table.get_row(4).get_cell(1), "n5");
    // Model rows count from 0, so index 1 is grid row 2: filled in the grid, yet outside the
    // interval and so not taken over.
    EXPECT_EQ(goods_table.find_row(1), nullptr);
    EXPECT_EQ(goods_table.get_first_record(), 10);
    // The counter ends on the last grid row, 5. It shows neither the register record, 12, nor the
    // number of records sent, 3.
    EXPECT_EQ(rig.window.record_counter(), "00005");
    EXPECT_EQ(rig.window.progress(), 3);
    EXPECT_EQ(rig.window.progress_maximum(), 2);
    EXPECT_FALSE(rig.state.transfer.batch_pending);
    EXPECT_FALSE(rig.window.stop_enabled());
    EXPECT_TRUE(rig.window.button_enabled(write_button));
}

TEST(WriteTable, RowOfTableNineGoesOutWithEveryColumn) {
    script_server server = acknowledging_server();
    client_rig rig;
    rig.connect(server.port());
    rig.open(9);
    rig.window.set_cell(1, 1, "12");
    // Column 2 stays empty on purpose. Each field ends in a semicolon even when it has no text, so
    // the five columns 12, empty, X, empty, empty become "12;;X;;;". Leaving out an empty field
    // would shift the later ones.
    rig.window.set_cell(3, 1, "X");
    rig.interval(1, 1, 4);
    rig.write();
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(server.requests().at(0), build_frame("W9;4;12;;X;;;"));
    // The check above builds its expected value with build_frame, so an error in that function
    // would be on both sides and cancel out. These literal bytes pin the start of the frame
    // independently, including the length field that begins at offset 1.
    EXPECT_EQ(server.requests().at(0).substr(0, 4), std::string("\x01\x92\x80\x21"));
}

TEST(WriteTable, RefusalsSendNothingButKeepTheFieldsInTheTable) {
    struct refusal {
        int table;
        int start;
        int end;
        int first;
        const char* message;
    };
    // The first case is refused for its table alone. Table 9 takes rows 1 to 5, so a start of 0
    // and an end of 6 each fall just outside. In the last case the rows are valid, but three
    // records from record 4 on would reach record 6, one past the end.
    const std::vector<refusal> cases{
        {33, 1, 1, 1, "Таблица только для чтения!!!"},
        {9, 0, 3, 1, "Проверьте интервал кодирования!!!"},
        {9, 2, 6, 1, "Проверьте интервал кодирования!!!"},
        {9, 2, 4, 4, "Проверьте номер первой записи в ЭККА!!!"},
    };
    // One server is shared by the cases, so the single check after the loop covers them together.
    script_server server = acknowledging_server();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        client_rig rig;
        rig.connect(server.port());
        t& table = rig.open(c.table);
        rig.interval(c.start, c.end, c.first);
        rig.write();
        EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{c.message});
        // The three numbers are stored before they are judged, so a refused interval is still
        // there for the user to correct. The grid's cells are taken only after the checks pass,
        // hence no data in the table.
        EXPECT_EQ(table.get_interval_start(), c.start);
        EXPECT_EQ(table.get_interval_end(), c.end);
        EXPECT_EQ(table.get_first_record(), c.first);
        EXPECT_FALSE(table.get_has_data());
        EXPECT_TRUE(rig.window.button_enabled(9));
        EXPECT_FALSE(rig.window.stop_enabled());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(WriteTable, FieldThatIsNoNumberEndsTheWriteWithTheButtonsBack) {
    script_server server = acknowledging_server();
    // Each set has one bad field, in a different position, so each of the three is checked in
    // turn. "1e3" begins with a valid digit: a parser that stopped at the first odd character
    // would accept it as 1.
    for (const auto& fields : std::vector<std::vector<std::string>>{
             {"a", "1", "1"}, {"1", "-", "1"}, {"1", "1", "1e3"}}) {
        client_rig rig;
        rig.connect(server.port());
        t& table = rig.open(9);
        rig.window.set_interval_texts(fields[0], fields[1], fields[2]);
        // Enabled beforehand so that the loop below can tell that a write which ends at parsing
        // gives this button back.
        rig.window.set_button_enabled(write_button, true);
        rig.write();
        std::string bad;
        for (const auto& f : fields) {
            // The good fields are all "1", so the first one that differs is the one the message
            // must quote.
            if (bad.empty() && f != "1") {
                bad = f;
            }
        }
        EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{"«" + bad + "» — не целое число"});
        EXPECT_EQ(table.get_interval_start(), 0); // nothing stored
        for (const int key : managed_buttons) {
            EXPECT_EQ(rig.window.button_enabled(key), key != 8) << key;
        }
        EXPECT_FALSE(rig.window.stop_enabled());
        EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
    }
    EXPECT_TRUE(server.requests().empty());
}

// A frame belongs to the write and the connection it was made for: one that could not go out
// is dropped with its records counted as unconfirmed, and never travels with a later write's
// records, into another table or to another register.
TEST(WriteTable, AFrameThatCouldNotGoOutIsDroppedAndNeverJoinsALaterWrite) {
    script_server server = acknowledging_server();
    client_rig rig; // not connected: the client socket is not active
    rig.open(9);
    rig.window.set_cell(1, 1, "a");
    rig.window.set_cell(1, 2, "b");
    rig.window.set_cell(1, 3, "c");
    // Row 3 is typed but left out, so the count must be 2 of 2 and not 3.
    rig.interval(1, 2, 1);
    std::vector<std::int32_t> unconfirmed;
    rig.ctx.unconfirmed_record = [&](std::int32_t record) { unconfirmed.push_back(record); };
    rig.write();
    // Two failures in a row stay below the three that mean a silent register, so the write runs to
    // its end and gives the plain count of unconfirmed records.
    EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{"Не подтверждено записей: 2 из 2."});
    EXPECT_EQ(unconfirmed, (std::vector<std::int32_t>{1, 2}));
    EXPECT_FALSE(rig.state.transfer.batch_pending);

    rig.connect(server.port());
    rig.open(6);
    rig.window.set_cell(1, 3, "7");
    rig.interval(3, 3, 3);
    rig.write();
    ASSERT_TRUE(server.wait_for_requests(1));
    // The whole list is compared, not just the last request. A frame left over from table 9 would
    // appear here either as an extra request or as extra bytes in this one.
    EXPECT_EQ(server.requests(), std::vector<std::string>{build_frame("W6;3;7;;")});
    EXPECT_FALSE(rig.state.transfer.batch_pending);
}

// The record not sent is one the register never confirmed: counted, named and tinted so.
// The first register record is what the user typed, however far below 1; the rows written
// are still the ones marked, without the offset between row and record overflowing.
TEST(WriteTable, AFirstRecordFarBelowOneMarksTheRowsItWrote) {
    script_server server = acknowledging_server();
    client_rig rig;
    rig.connect(server.port());
    rig.open(0);
    type_goods_rows(rig, 2, 3);
    // Makes the second record too long to send, so that one row ends confirmed and the other
    // unconfirmed, and a mark set on the wrong row shows.
    rig.window.set_cell(2, 3, std::string(600, 'z'));
    // Rows 2 and 3 become records -2147483648 and -2147483647. The offset from record to row index
    // is 1 - (-2147483648) = 2147483649, which no longer fits in 32 signed bits.
    rig.interval(2, 3, std::numeric_limits<std::int32_t>::min());
    row_marks marks;
    // Marks count from 0 with both ends included, so 1 to 2 stands for grid rows 2 and 3.
    marks.set_range(1, 2, {true});
    // The context holds only a pointer, so the marks must outlive the write.
    rig.ctx.marks = &marks;
    rig.write();
    EXPECT_EQ(payloads(server), std::vector<std::string>{"W0;-2147483648;c2;n2;;;;;;;;;"});
    EXPECT_EQ(marks.at(1).tint, row_tint::none);
    EXPECT_EQ(marks.at(2).tint, row_tint::unconfirmed);
}

TEST(WriteTable, RecordTooLongForTheRecordAreaIsReportedAndNotSent) {
    script_server server = acknowledging_server();
    client_rig rig;
    rig.connect(server.port());
    rig.open(0);
    type_goods_rows(rig, 1, 3);
    // The long record sits in the middle, so the test can see that the write goes on after it:
    // records 1 and 3 are sent and record 2 is skipped without shifting the numbers.
    rig.window.set_cell(2, 2, std::string(600, 'z'));
    rig.interval(1, 3, 1);
    row_marks marks;
    marks.set_range(0, 2, {true}); // typed: the write takes them
    rig.ctx.marks = &marks;
    rig.write();
    // The record is named when it is reached and the total follows at the end, so the order of the
    // two messages matters.
    EXPECT_EQ(
        rig.ui.texts_utf8(),
        (std::vector<std::string>{"Запись 2 не помещается в буфер передачи и не передана в ЭККА!",
                                  "Не подтверждено записей: 1 из 3."}));
    EXPECT_EQ(payloads(server),
              (std::vector<std::string>{"W0;1;c1;n1;;;;;;;;;", "W0;3;c3;n3;;;;;;;;;"}));
    EXPECT_EQ(marks.at(1).tint, row_tint::unconfirmed);
    EXPECT_EQ(marks.at(0).tint, row_tint::none);
}

TEST(WriteTable, AnswersOfTheWrongLengthConfirmNothing) {
    sim_fixture sim;
    client_rig rig;
    rig.ctx.waits.write_wait_ms = 20;
    rig.connect(sim);
    rig.open(9);
    for (int r = 1; r <= 3; ++r) {
        // The values 11, 22 and 33 differ from the row numbers and from the "0" of an unwritten
        // record, so the simulator check at the end cannot pass by accident.
        rig.window.set_cell(1, r, std::to_string(r * 11));
    }
    rig.interval(1, 3, 1);
    sim.set_faults(sim.device(), {.wrong_length = true});
    // While the write runs, its buttons stay disabled and "Стоп" enabled, answered or not.
    int checks = 0;
    // Runs inside the write on each pass of the pump, which is the only moment the buttons' state
    // during a transfer can be seen. It must be set before the write starts.
    rig.ui.on_each_process_call([&](int) {
        ++checks;
        for (const int key : managed_buttons) {
            EXPECT_FALSE(rig.window.button_enabled(key)) << key;
        }
        EXPECT_TRUE(rig.window.stop_enabled());
    });
    rig.write();
    // The pump runs while the answers are awaited too, not only once before each record.
    EXPECT_GT(checks, 3);
    // Three records in a row without an accepted answer: the register is taken for silent.
    EXPECT_EQ(rig.ui.texts_utf8(),
              std::vector<std::string>{"ЭККА не отвечает! Подтверждено записей: 0 из 3."});
    // This is the length of the last accepted answer. Answers that arrived but were refused leave
    // it at zero.
    EXPECT_EQ(rig.state.transfer.answered, 0u);
    // The register got them all the same: the client only missed the acknowledgements.
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(sim.read_record(sim.device(), 9, r).at(0), std::to_string(r * 11));
    }
}

// The answer's pieces, cut at these offsets; a cut beyond the answer's end is left out.
std::vector<std::string> cut_at(const std::string& answer, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        if (cut > from && cut < answer.size()) {
            pieces.push_back(answer.substr(from, cut - from));
            from = cut;
        }
    }
    pieces.push_back(answer.substr(from));
    return pieces;
}

// Every byte a piece of its own: more pieces than an exchange has waits.
std::vector<std::size_t> every_byte(const std::string& answer) {
    std::vector<std::size_t> cuts;
    // Starts at 1 because a cut at 0 would make no piece. "OK" gives the single cut 1, hence "O"
    // and "K"; an answer of one byte or none gives no cuts and stays in one piece.
    for (std::size_t i = 1; i < answer.size(); ++i) {
        cuts.push_back(i);
    }
    return cuts;
}

TEST(WriteTable, SplitAnswersAreGatheredAndAccepted) {
    const std::string ok = build_frame("OK-OK-OK-OK");
    // The first set makes three pieces, the second one piece per byte. The second shows that a
    // wait which brings only part of an answer does not use up the record's chances.
    for (const auto& cuts : {std::vector<std::size_t>{2, 5}, every_byte(ok)}) {
        SCOPED_TRACE(cuts.size() + 1);
        script_server server([&](const std::string&, int) {
            scripted_answer answer{cut_at(ok, cuts)};
            // The pause keeps the pieces from arriving together, which would let a single read
            // take the whole answer.
            answer.pause_ms = 5;
            return answer;
        });
        client_rig rig;
        rig.connect(server.port());
        rig.open(9);
        // No cell is typed, yet two requests are expected below: an empty row inside the interval
        // is still a record to send.
        rig.interval(1, 2, 1);
        rig.write();
        // The length of one answer, not of two: the count starts afresh with each record.
        EXPECT_EQ(rig.state.transfer.answered, ok.size());
        EXPECT_EQ(server.requests().size(), 2u);
        EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    }
}

TEST(WriteTable, StopEndsTheWriteBeforeTheNextRecord) {
    sim_fixture sim;
    client_rig rig;
    rig.connect(sim);
    rig.open(9);
    for (int r = 1; r <= 5; ++r) {
        rig.window.set_cell(1, r, "s" + std::to_string(r));
    }
    rig.interval(1, 5, 1);
    // A record answered promptly costs one pass, made before it is sent. The third pass therefore
    // comes at the top of record 3, when 1 and 2 are confirmed and 3 has not gone out.
    rig.ui.at_process_call(3, [&] { request_stop(rig.state.transfer.buffer); });
    rig.write();
    ASSERT_EQ(rig.ui.messages().size(), 1u);
    // messages() holds the text in the program's own code page, hence cp() here and not in the
    // comparisons made through texts_utf8().
    EXPECT_EQ(rig.ui.messages()[0].text, cp("Операция прервана. Подтверждено записей: 2 из 5."));
    EXPECT_EQ(rig.ui.messages()[0].caption, "Kaltrix");
    EXPECT_EQ(sim.read_record(sim.device(), 9, 2).at(0), "s2");
    // "0" is what the simulator gives for the first field of a record that was not written.
    EXPECT_EQ(sim.read_record(sim.device(), 9, 3).at(0), "0");
    // The request is cleared when the write ends; left standing, it would stop the next transfer
    // at its first check.
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
}

TEST(WriteTable, ReadTableWrittenToAnotherRegisterArrivesWhole) {
    sim_fixture::options two;
    two.devices = {"SRC", "DST"};
    sim_fixture sim(two);
    for (int k = 1; k <= 20; ++k) {
        // The Cyrillic text includes a letter outside the Russian alphabet, and the number makes
        // each record different, so both a conversion on the way and a shifted record would show
        // in the comparison.
        sim.write_record("SRC", 0, k, {std::to_string(k), cp("Хліб ") + std::to_string(k)});
    }
    client_rig rig;
    // The identifier chooses which of the simulator's devices is addressed, so it is set before
    // connecting.
    rig.display.set_identifier("SRC");
    rig.connect(sim);
    t& goods_table = rig.open(0);
    rig.interval(1, 20, 1);
    rig.read();
    // An assertion, because writing a table that was read only in part would make the second half
    // meaningless.
    ASSERT_TRUE(rig.ui.messages().empty());

    rig.state.socket->close();
    rig.display.set_identifier("DST");
    rig.connect(sim);
    rig.open(0);
    // No interval is set after the table is opened again: the write relies on rows 1 to 20 and
    // first record 1, kept in the table since the read.
    rig.write();
    EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    for (int k = 1; k <= 20; ++k) {
        EXPECT_EQ(sim.read_record("DST", 0, k), sim.read_record("SRC", 0, k)) << k;
    }
    // The record just past the interval must stay unwritten.
    EXPECT_EQ(sim.read_record("DST", 0, 21).at(0), "0");
    EXPECT_EQ(goods_table.get_interval_end(), 20);
}

TEST(WriteTable, LostConnectionEndsTheWriteWithTheRecordsAnsweredWritten) {
    sim_fixture sim;
    client_rig rig;
    rig.connect(sim);
    t& payments = rig.open(9);
    for (int r = 1; r <= 5; ++r) {
        rig.window.set_cell(1, r, "p" + std::to_string(r));
    }
    rig.interval(1, 5, 1);
    // The link drops after two frames, so records 1 and 2 are confirmed and the loss is noticed
    // while record 3 is being written.
    sim.set_faults(sim.device(), {.close_after_frames = 2});
    rig.write();
    // The loss is reported first and the count after it, since the user needs to know where to
    // resume.
    EXPECT_EQ(rig.ui.texts_utf8(),
              (std::vector<std::string>{lost, "Подтверждено записей: 2 из 5."}));
    EXPECT_EQ(rig.display.socket_lamp(), lamp_colour::red);
    EXPECT_EQ(rig.display.register_lamp(), lamp_colour::red);
    EXPECT_EQ(rig.display.connect_caption(), cp("Подключить"));
    EXPECT_TRUE(rig.window.closed());
    // A table write clears the stop flag even after a lost connection, whereas a single-record
    // write leaves it raised for its caller.
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
    EXPECT_TRUE(rig.window.button_enabled(9));
    EXPECT_EQ(sim.read_record(sim.device(), 9, 2).at(0), "p2");
    EXPECT_EQ(sim.read_record(sim.device(), 9, 3).at(0), "0");
    EXPECT_EQ(rig.window.record_counter(), "00002");
    // The table holds the interval the write took from the grid.
    EXPECT_EQ(payments.get_row(4).get_cell(0), "p5");
}

TEST(WriteTable, AnExceptionNotOfTheChannelPassesWithTheWindowRestored) {
    sim_fixture sim;
    client_rig rig;
    rig.connect(sim);
    t& payments = rig.open(9);
    for (int r = 1; r <= 5; ++r) {
        rig.window.set_cell(1, r, "p" + std::to_string(r));
    }
    rig.interval(1, 5, 1);
    // Enabled and disabled buttons are mixed on purpose. Code that simply enabled everything at
    // the end, instead of putting back the state it found, would fail here.
    const std::vector<std::pair<int, bool>> before{{1, true},  {2, false}, {3, true},  {4, true},
                                                   {8, false}, {9, true},  {10, true}, {16, false}};
    for (const auto& [key, enabled] : before) {
        rig.window.set_button_enabled(key, enabled);
    }
    test::throwing_channel faulty(*rig.state.socket);
    // The rig's own context uses the real socket, so a second one is built around the same state
    // and window with the faulty channel in its place.
    transfer_context ctx{rig.state.transfer, faulty, rig.ui, rig.window, rig.display};
    // The third write throws, so records 1 and 2 go out normally and the exception arrives in the
    // middle of the table, with the buttons already changed.
    faulty.throw_at(test::throwing_channel::call::write, std::logic_error("broken invariant"), 3);
    try {
        write_table(ctx, payments);
        // Records the failure without leaving the test, so the checks on the window below still
        // run.
        ADD_FAILURE() << "nothing escaped";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "broken invariant");
    }
    // Only a failure of the channel itself counts as a lost connection. Any other exception must
    // leave the lamps, the window and the messages alone and reach the caller.
    EXPECT_TRUE(rig.ui.messages().empty());
    EXPECT_TRUE(IsLinkUp(rig.display));
    EXPECT_FALSE(rig.window.closed());
    for (const auto& [key, enabled] : before) {
        EXPECT_EQ(rig.window.button_enabled(key), enabled) << "button " << key;
    }
    EXPECT_FALSE(rig.window.stop_enabled());
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
    // The records before it went out and stay written.
    EXPECT_EQ(sim.read_record(sim.device(), 9, 2).at(0), "p2");
    EXPECT_EQ(sim.read_record(sim.device(), 9, 3).at(0), "0");
}

TEST(WriteSingleRecord, AnExceptionNotOfTheChannelPassesThrough) {
    struct fault_case {
        const char* name;
        std::function<void(client_rig&, test::throwing_channel&)> arm;
        const char* escapes;
    };
    // The two errors come from different places: one from a handler called by the pump, the other
    // from inside a channel call. The second shows that the kind of exception decides, not where
    // it was thrown.
    const std::vector<fault_case> cases{
        {"a handler run by the message pump fails",
         [](client_rig& rig, test::throwing_channel&) {
             rig.ui.at_process_call(1, [] { throw std::logic_error("handler failed"); });
         },
         "handler failed"},
        {"out of memory in the channel",
         [](client_rig&, test::throwing_channel& c) {
             c.throw_at(test::throwing_channel::call::read, std::bad_alloc());
         },
         "std::bad_alloc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server(
            [](const std::string&, int) { return scripted_answer{{build_frame("OK")}}; });
        client_rig rig;
        rig.connect(server.port());
        test::throwing_channel faulty(*rig.state.socket);
        transfer_context ctx{rig.state.transfer, faulty, rig.ui, rig.window, rig.display};
        c.arm(rig, faulty);
        try {
            write_single_record(ctx, 5, 1, "1;384;96;");
            ADD_FAILURE() << "nothing escaped";
        } catch (const std::exception& e) {
            // The text of std::bad_alloc is left to the standard library; the one expected is what
            // libstdc++ and libc++ return.
            EXPECT_STREQ(e.what(), c.escapes);
        }
        // Not "Ошибка! Потеряно соединение TCP/IP!": the exchange itself did not fail.
        EXPECT_TRUE(rig.ui.messages().empty());
    }
}

TEST(WriteSingleRecord, AWholeAnswerCountsAndAFramePendingIsDropped) {
    script_server server(
        [](const std::string&, int) { return scripted_answer{{build_frame("OK")}}; });
    client_rig rig;
    rig.state.transfer.batch_pending = true; // left by a table write that never went out
    // A complete frame for another table, so that if it were sent or joined to the new one, the
    // comparison of requests below would show it.
    rig.state.transfer.buffer.set_batch(build_frame("W9;1;a;;;;;"));
    rig.connect(server.port());
    EXPECT_EQ(write_single_record(rig.ctx, 5, 1, "1;384;96;"), 0);
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(server.requests(), std::vector<std::string>{build_frame("W5;1;1;384;96;")});
    EXPECT_FALSE(rig.state.transfer.batch_pending);
    // The buffer keeps the record as it was passed in; the "W5;1;" prefix exists only in the
    // frame.
    EXPECT_EQ(rig.state.transfer.buffer.record(), "1;384;96;");
    EXPECT_EQ(rig.state.transfer.answered, build_frame("OK").size());
    EXPECT_TRUE(rig.ui.messages().empty());
    EXPECT_GE(rig.ui.process_calls(), 1); // the pump runs before each wait
}

// The register's answer is a frame like any other: whole as its length field gives it, in as
// many pieces as it comes. Each record's answer is its own, never the rest of the one before.
TEST(WriteSingleRecord, TheAnswerIsAFrameGatheredFromItsPieces) {
    struct answer_case {
        const char* name;
        std::string answer;
        bool by_bytes;
        int result;
    };
    const std::string long_answer = build_frame("OK, record stored");
    // A frame is accepted once it is as long as its length field says, however many pieces it
    // took. Without a frame's beginning there is no length to wait for, so "?" and "OK" count at
    // once. The last case promises one byte more than it brings and runs out of time.
    const std::vector<answer_case> cases{
        {"whole", build_frame("OK"), false, 0},
        {"a byte per piece", long_answer, true, 0},
        // Bytes that begin no frame are the register's answer as they are.
        {"no frame", "?", false, 0},
        {"a bare OK", "OK", false, 0},
        {"one byte short of its length", long_answer.substr(0, long_answer.size() - 1), false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server([&](const std::string&, int) {
            scripted_answer answer{c.by_bytes ? cut_at(c.answer, every_byte(c.answer))
                                              : std::vector<std::string>{c.answer}};
            answer.pause_ms = 5;
            return answer;
        });
        client_rig rig;
        rig.ctx.waits.write_wait_ms = 50;
        rig.connect(server.port());
        // The second record matters most for the short answer. If its leftover were kept, the
        // first byte of the next answer would complete it and the result would be 0 instead of -1.
        for (int record = 1; record <= 2; ++record) {
            EXPECT_EQ(write_single_record(rig.ctx, 136, record, "0;"), c.result) << record;
            EXPECT_EQ(rig.state.transfer.answered, c.result == 0 ? c.answer.size() : 0u) << record;
        }
        EXPECT_EQ(server.requests().size(), 2u);
        EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    }
}

TEST(WriteSingleRecord, ServerClosingIsALostConnectionReportedOnce) {
    script_server server([](const std::string&, int) {
        scripted_answer closing;
        closing.close_after = true;
        return closing;
    });
    client_rig rig;
    rig.connect(server.port());
    // Both lamps are put in the connected colour first, so that finding the link down afterwards
    // can only be the work of the write.
    rig.display.set_socket_lamp(lamp_colour::lime, false);
    rig.display.set_register_lamp(lamp_colour::lime, false);
    // A value of its own, different from the -1 of an unanswered record, lets the caller tell a
    // dead link from a silent register.
    EXPECT_EQ(write_single_record(rig.ctx, 136, 1, "0;"), single_write_lost);
    EXPECT_EQ(rig.ui.texts_utf8(), std::vector<std::string>{lost});
    EXPECT_FALSE(IsLinkUp(rig.display));
    EXPECT_EQ(rig.display.status_text(), cp("Не подключена"));
    EXPECT_TRUE(rig.window.closed());
    // Raised, so that the caller's attempts and loop end at once.
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 1);
}

TEST(WriteSingleRecord, FailuresGiveMinusOne) {
    {
        SCOPED_TRACE("silent server");
        script_server server([](const std::string&, int) { return scripted_answer{}; });
        client_rig rig;
        rig.ctx.waits.write_wait_ms = 10;
        rig.connect(server.port());
        // Silence is returned but not shown: a single write leaves the message to its caller.
        EXPECT_EQ(write_single_record(rig.ctx, 136, 1, "0;"), -1);
        EXPECT_TRUE(rig.ui.messages().empty());
        // The pump before each wait; the answer's deadline, ten waits from the request, ends
        // the waiting once the waits' time is up, however many have run by then.
        EXPECT_GE(rig.ui.process_calls(), 1);
        EXPECT_LE(rig.ui.process_calls(), 10);
    }
    {
        SCOPED_TRACE("socket not open: nothing went out");
        client_rig rig;
        EXPECT_EQ(write_single_record(rig.ctx, 5, 1, "1;"), -1);
        EXPECT_TRUE(rig.ui.messages().empty());
    }
    {
        SCOPED_TRACE("record too long");
        client_rig rig;
        // The rig is not connected here either, yet the message is about the length: the record is
        // measured before anything is sent.
        EXPECT_EQ(write_single_record(rig.ctx, 136, 7, std::string(500, 'x')), -1);
        EXPECT_EQ(rig.ui.texts_utf8(),
                  std::vector<std::string>{
                      "Запись 7 не помещается в буфер передачи и не передана в ЭККА!"});
        // Unlike a lost connection, one record that does not fit must not stop the caller's loop,
        // so the flag stays down.
        EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
    }
}

} // namespace
} // namespace kaltrix
