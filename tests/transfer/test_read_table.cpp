// Reading a table interval into the grid and the model ("Прочитать из ЭККА"), against the
// register simulator; a scripted server where an answer must be shaped byte by byte.
#include "editor/grid_fill.h"
#include "transfer/reading.h"

#include "text/cp1251.h"
#include "throwing_channel.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::payload_of;
using test::read_answer;
using test::register_answer;
using test::script_server;
using test::scripted_answer;
using test::sim_fixture;

const char* const data_error = "Ошибка данных!";
const char* const lost = "Ошибка! Потеряно соединение TCP/IP!";

// Goods record k as the simulator holds it: code, name and price, the rest never written.
std::vector<std::string> goods(int k) {
    return {std::to_string(1000 + k), cp("Товар ") + std::to_string(k), std::to_string(k) + ".50"};
}

void fill_goods(sim_fixture& sim, int from, int to) {
    for (int k = from; k <= to; ++k) {
        sim.write_record(sim.device(), 0, k, goods(k));
    }
}

// The managed buttons as the grid window shows them when it opens a table with data.
void expect_buttons_as_opened(const client_rig& rig) {
    for (const int key : managed_buttons) {
        EXPECT_EQ(rig.window.button_enabled(key), key != 8) << "button " << key;
    }
    EXPECT_FALSE(rig.window.stop_enabled());
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
}

TEST(ReadTable, IntervalComesIntoGridAndModelAndIsShownAgain) {
    sim_fixture sim;
    fill_goods(sim, 1, 30);
    client_rig rig;
    rig.connect(sim);
    t& goods_table = rig.open(0);
    rig.interval(1, 30, 1);
    rig.read();

    EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    for (int k = 1; k <= 30; ++k) {
        const auto expected = goods(k);
        EXPECT_EQ(rig.cell(1, k), expected[0]);
        EXPECT_EQ(rig.cell(2, k), expected[1]);
        EXPECT_EQ(rig.cell(3, k), expected[2]);
        EXPECT_EQ(rig.cell(4, k), "0"); // a numeric field never written
        EXPECT_EQ(goods_table.get_row(k - 1).get_cell(1), expected[1]);
        EXPECT_EQ(goods_table.get_row(k - 1).get_column_count(), 10);
    }
    EXPECT_EQ(rig.cell(1, 31), "");
    EXPECT_EQ(goods_table.find_row(30), nullptr);
    EXPECT_TRUE(goods_table.get_has_data());
    EXPECT_EQ(goods_table.get_interval_start(), 1);
    EXPECT_EQ(goods_table.get_interval_end(), 30);
    EXPECT_EQ(goods_table.get_first_record(), 1);
    EXPECT_EQ(rig.window.end_text(), "30");
    EXPECT_EQ(rig.window.record_counter(), "00030"); // kept by the refresh after the read
    EXPECT_EQ(rig.window.progress(), 30);
    EXPECT_EQ(rig.window.progress_maximum(), 30);
    EXPECT_TRUE(rig.window.button_enabled(write_button));
    expect_buttons_as_opened(rig);
}

// Records long enough that a batch does not fit the register's answer: the simulator cuts
// its answers at their size limit, as a register does, and every record still arrives.
TEST(ReadTable, LongRecordsCutFromTheirAnswerAllArrive) {
    sim_fixture sim;
    const auto long_goods = [](int k) {
        return std::vector<std::string>{std::to_string(1000 + k),
                                        cp("Товар ") + std::string(140, 'x') + std::to_string(k),
                                        std::to_string(k) + ".50"};
    };
    for (int k = 1; k <= 40; ++k) {
        sim.write_record(sim.device(), 0, k, long_goods(k));
    }
    client_rig rig;
    rig.connect(sim);
    t& goods_table = rig.open(0);
    rig.interval(1, 40, 1);
    rig.read();
    EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    for (int k = 1; k <= 40; ++k) {
        EXPECT_EQ(rig.cell(2, k), long_goods(k)[1]) << "row " << k;
        EXPECT_EQ(goods_table.get_row(k - 1).get_cell(0), long_goods(k)[0]) << "row " << k;
    }
}

TEST(ReadTable, InterruptedIntervalWithAnOffsetFirstRecord) {
    sim_fixture sim;
    fill_goods(sim, 100, 110);
    client_rig rig;
    rig.connect(sim);
    t& goods_table = rig.open(0);
    rig.interval(5, 9, 102); // grid rows 5 ... 9 hold register records 102 ... 106
    rig.read();
    for (int r = 5; r <= 9; ++r) {
        EXPECT_EQ(rig.cell(1, r), goods(r + 97)[0]);
        EXPECT_EQ(goods_table.get_row(r - 1).get_cell(0), goods(r + 97)[0]);
    }
    EXPECT_EQ(goods_table.find_row(3), nullptr);
    EXPECT_EQ(goods_table.get_first_record(), 102);
    EXPECT_EQ(rig.window.record_counter(), "00009");
}

TEST(ReadTable, EmptyFieldsFollowTheColumnFlags) {
    // Table 9: five columns, the third ("Название") a text column.
    sim_fixture sim;
    sim.write_record(sim.device(), 9, 2, {"", "", "", "", ""});
    client_rig rig;
    rig.connect(sim);
    t& payments = rig.open(9);
    rig.interval(2, 2, 2);
    rig.read();
    EXPECT_EQ(payments.get_flag(2), "1");
    const std::vector<std::string> expected{"0", "0", "", "0", "0"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(rig.cell(c + 1, 2), expected[static_cast<std::size_t>(c)]) << "column " << c;
    }
}

TEST(ReadTable, OnlyThirtyTwoItemsOfARecordReachTheGrid) {
    // Table 83 has 34 columns; a record of 40 items fills grid columns 1 ... 32 only.
    std::string fields;
    for (int k = 1; k <= 40; ++k) {
        fields += "v" + std::to_string(k) + ";";
    }
    script_server server([&](const std::string&, int) {
        return scripted_answer{{read_answer({"83;1;" + fields})}};
    });
    client_rig rig;
    rig.connect(server.port());
    rig.open(83);
    rig.interval(1, 1, 1);
    rig.read();
    EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
    EXPECT_EQ(rig.cell(1, 1), "v1");
    EXPECT_EQ(rig.cell(32, 1), "v32");
    EXPECT_EQ(rig.cell(33, 1), "");
    EXPECT_EQ(rig.cell(34, 1), "");
    EXPECT_EQ(rig.state.current_table->get_row(0).get_cell(32), "");
}

TEST(ReadTable, GridScrollsFromTheSeventhRecordOn) {
    sim_fixture sim;
    struct scroll_case {
        int start;
        int end;
        int top_row;
    };
    for (const auto& c : {scroll_case{1, 6, 1}, scroll_case{1, 7, 2}, scroll_case{3, 12, 7}}) {
        SCOPED_TRACE(c.end);
        client_rig rig;
        rig.connect(sim);
        rig.open(0);
        rig.interval(c.start, c.end, c.start);
        std::vector<int> tops;
        rig.ui.on_each_process_call([&](int) { tops.push_back(rig.window.top_row()); });
        table_read walked;
        ASSERT_TRUE(read_table(rig.ctx, *rig.state.current_table, &walked));
        EXPECT_EQ(rig.window.top_row(), c.top_row);
        EXPECT_EQ(walked.rows, c.end - c.start + 1);
        // Before the 8th record (i = 7) the 7th (i = 6) has scrolled by one.
        if (c.end - c.start >= 7) {
            EXPECT_EQ(tops.at(7), c.start + 1);
        }
    }
}

TEST(ReadTable, StopKeepsOnlyTheRowsReadAndShrinksTheInterval) {
    sim_fixture sim;
    fill_goods(sim, 1, 30);
    client_rig rig;
    rig.connect(sim);
    t& goods_table = rig.open(0);
    // Rows the table held before: one inside the interval, beyond the part read.
    goods_table.put_row(19, [] {
        t_base row(10);
        row.set_cell(0, "kept");
        return row;
    }());
    rig.interval(1, 30, 1);
    // "Стоп" pressed while the 5th record is exchanged: seen at the top of the 6th.
    rig.ui.at_process_call(6, [&] { request_stop(rig.state.transfer.buffer); });
    rig.read();

    ASSERT_EQ(rig.ui.messages().size(), 1u) << ::testing::PrintToString(rig.ui.texts_utf8());
    // One message, saying how far the read got.
    EXPECT_EQ(rig.ui.messages()[0].text, cp("Операция прервана. Прочитано записей: 5 из 30."));
    EXPECT_EQ(rig.ui.messages()[0].caption, "Kaltrix");
    EXPECT_TRUE(rig.ui.messages()[0].boxed);
    EXPECT_EQ(goods_table.get_interval_start(), 1);
    EXPECT_EQ(goods_table.get_interval_end(), 5);
    EXPECT_EQ(rig.window.start_text(), "1");
    EXPECT_EQ(rig.window.end_text(), "5");
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(goods_table.get_row(k - 1).get_cell(0), goods(k)[0]);
    }
    EXPECT_EQ(goods_table.find_row(5), nullptr);
    EXPECT_EQ(goods_table.get_row(19).get_cell(0), "kept");
    EXPECT_EQ(rig.cell(1, 20), "kept"); // shown again from the table
    EXPECT_EQ(rig.cell(1, 6), "");
    expect_buttons_as_opened(rig);

    // A write now sends the five records read, not blanks over the rest.
    sim.write_record(sim.device(), 0, 6, goods(600));
    rig.write();
    EXPECT_EQ(sim.read_record(sim.device(), 0, 6).at(0), goods(600)[0]);
}

TEST(ReadTable, StopBeforeTheFirstRecordLeavesTheTableAsItWas) {
    sim_fixture sim;
    fill_goods(sim, 1, 3);
    client_rig rig;
    rig.connect(sim);
    t& goods_table = rig.open(0);
    t_base row(10);
    row.set_cell(0, "old");
    goods_table.put_row(0, row);
    goods_table.set_interval_start(1);
    goods_table.set_interval_end(1);
    rig.open(0);
    rig.interval(1, 3, 1);
    rig.ui.at_process_call(1, [&] { request_stop(rig.state.transfer.buffer); });
    rig.read();
    EXPECT_EQ(rig.ui.texts_utf8(),
              std::vector<std::string>{"Операция прервана. Прочитано записей: 0 из 3."});
    EXPECT_EQ(goods_table.get_row(0).get_cell(0), "old");
    EXPECT_EQ(goods_table.get_interval_end(), 1);
    EXPECT_EQ(rig.cell(1, 1), "old");
    EXPECT_EQ(rig.window.end_text(), "1");
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
}

// An answer that ends before the records it was asked for (a register's answers have a size
// limit) loses none of them: the first record missing is asked for again on its own request;
// only an answer to that request that holds nothing leaves its row as it is.
TEST(ReadTable, RecordsMissingFromAShortAnswerAreAskedForAgain) {
    struct Case {
        const char* name;
        int held;   // records each answer holds from the first asked for
        int silent; // a record every answer leaves out (0: none)
        std::vector<std::string> sent;
        std::vector<std::string> first_cells; // column 1 of rows 1..4
    } const cases[] = {
        {"one each", 1, 0, {"R0;1;3;", "R0;2;2;", "R0;3;1;", "R0;4;0;"}, {"1", "2", "3", "4"}},
        {"two each", 2, 0, {"R0;1;3;", "R0;3;1;"}, {"1", "2", "3", "4"}},
        // Record 3 is in no answer: asked for once on its own, then its row stays empty and
        // the read goes on with record 4.
        {"one missing", 4, 3, {"R0;1;3;", "R0;3;1;", "R0;4;0;"}, {"1", "2", "", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server([&c](const std::string& request, int) {
            const test::read_request asked = test::parse_read(request);
            const int count = asked.count.empty() ? 0 : std::stoi(asked.count);
            std::vector<std::string> records;
            for (int k = asked.first; k < asked.first + c.held && k <= asked.first + count; ++k) {
                if (k == c.silent) {
                    break; // the answer ends before the record it leaves out
                }
                records.push_back("0;" + std::to_string(k) + ";" + std::to_string(k) + ";" +
                                  cp("Имя") + ";");
            }
            return scripted_answer{{read_answer(records)}};
        });
        client_rig rig;
        rig.connect(server.port());
        t& goods_table = rig.open(0);
        rig.interval(1, 4, 1);
        row_marks marks;
        rig.ctx.marks = &marks;
        rig.read();
        // A row the register gave nothing for is not read, so no write takes it as read.
        for (int row = 1; row <= 4; ++row) {
            EXPECT_EQ(marks.at(row - 1).known, row != c.silent) << "row " << row;
        }
        EXPECT_TRUE(rig.ui.messages().empty()) << ::testing::PrintToString(rig.ui.texts_utf8());
        for (int row = 1; row <= 4; ++row) {
            EXPECT_EQ(rig.cell(1, row), c.first_cells[static_cast<std::size_t>(row - 1)])
                << "row " << row;
        }
        EXPECT_EQ(goods_table.get_interval_end(), 4);
        std::vector<std::string> sent;
        for (const auto& r : server.requests()) {
            sent.push_back(payload_of(r));
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(ReadTable, BadFieldsAndIntervalsStopBeforeAnythingIsSent) {
    struct field_case {
        const char* start;
        const char* end;
        const char* first;
        std::vector<std::string> messages;
    };
    const std::vector<field_case> cases{
        {"x1", "3", "1", {"«x1» — не целое число", data_error}},
        {"1", "", "1", {"«» — не целое число", data_error}},
        {"1", "3", "1.0", {"«1.0» — не целое число", data_error}},
        {"0", "3", "1", {"Проверьте интервал кодирования!!!", data_error}},
        {"3", "2", "1", {"Проверьте интервал кодирования!!!", data_error}},
        {"1", "14001", "1", {"Проверьте интервал кодирования!!!", data_error}},
        {"1", "14000", "2", {"Проверьте номер первой записи в ЭККА!!!", data_error}},
    };
    script_server server([](const std::string& request, int) {
        return scripted_answer{{register_answer(request, 14000, [](int) { return ";"; })}};
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.end + " " + c.first);
        client_rig rig;
        rig.connect(server.port());
        t& goods_table = rig.open(0);
        rig.window.set_interval_texts(c.start, c.end, c.first);
        rig.read();
        EXPECT_EQ(rig.ui.texts_utf8(), c.messages);
        EXPECT_FALSE(goods_table.get_has_data());
        EXPECT_TRUE(rig.window.button_enabled(1));
        EXPECT_TRUE(rig.window.button_enabled(9));
        EXPECT_FALSE(rig.window.stop_enabled());
    }
    EXPECT_TRUE(server.requests().empty());
}

// As after "Стоп", the records that came before the connection was lost stay: in the grid
// and in the table, with the interval they cover.
TEST(ReadTable, LostConnectionKeepsTheRowsReadAndSaysHowMany) {
    sim_fixture sim;
    fill_goods(sim, 1, 30);
    client_rig rig;
    rig.connect(sim);
    t& goods_table = rig.open(0);
    t_base row(10);
    row.set_cell(0, "before");
    goods_table.put_row(0, row);
    rig.interval(1, 30, 1);
    sim.set_faults(sim.device(), {.close_after_frames = 1});
    rig.read();
    EXPECT_EQ(rig.ui.texts_utf8(),
              (std::vector<std::string>{lost, "Прочитано записей: 14 из 30."}));
    EXPECT_EQ(rig.display.socket_lamp(), lamp_colour::red);
    EXPECT_EQ(rig.display.register_lamp(), lamp_colour::red);
    EXPECT_EQ(rig.display.status_text(), cp("Не подключена"));
    EXPECT_FALSE(IsLinkUp(rig.display));
    EXPECT_TRUE(rig.window.closed());
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
    EXPECT_EQ(rig.state.transfer.cursor.remaining, 0);
    EXPECT_TRUE(goods_table.get_has_data());
    EXPECT_EQ(goods_table.get_row(0).get_cell(0), goods(1)[0]);
    EXPECT_EQ(goods_table.get_row(13).get_cell(0), goods(14)[0]);
    EXPECT_EQ(goods_table.find_row(14), nullptr);
    EXPECT_EQ(goods_table.get_interval_start(), 1);
    EXPECT_EQ(goods_table.get_interval_end(), 14);
    EXPECT_EQ(rig.cell(1, 14), goods(14)[0]);
    EXPECT_EQ(rig.cell(1, 15), "");
}

TEST(ReadTable, AnExceptionNotOfTheChannelPassesWithTheWindowRestored) {
    sim_fixture sim;
    fill_goods(sim, 1, 30);
    client_rig rig;
    rig.connect(sim);
    t& goods_table = rig.open(0);
    rig.interval(1, 30, 1);
    test::throwing_channel faulty(*rig.state.socket);
    transfer_context ctx{rig.state.transfer, faulty, rig.ui, rig.window, rig.display};
    ctx.current_table = rig.state.current_table;
    // At the second request, with the rows of the first answer in the grid.
    faulty.throw_at(test::throwing_channel::call::write, std::logic_error("broken invariant"), 2);
    try {
        // "Прочитать из ЭККА" as the grid window runs it.
        run_transfer_sequence(
            rig.window, rig.ui, rig.state.transfer.buffer.stop_requested, rig.state.current_table,
            [&](t& table) { read_into_grid(ctx, table, rig.state.current_table); });
        ADD_FAILURE() << "nothing escaped";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "broken invariant");
    }
    // Not taken for a lost connection, nor for a failed read.
    EXPECT_TRUE(rig.ui.messages().empty());
    EXPECT_TRUE(IsLinkUp(rig.display));
    EXPECT_FALSE(rig.window.closed());
    expect_buttons_as_opened(rig);
    EXPECT_EQ(rig.state.transfer.cursor.remaining, 0);
    EXPECT_FALSE(goods_table.get_has_data());
    EXPECT_EQ(rig.cell(1, 14), goods(14)[0]);
}

TEST(ReadTable, SimulatorFaultsEndInTheirMessagesWithTheModelUntouched) {
    struct fault_case {
        const char* name;
        sim::fault_settings faults;
        std::vector<std::string> messages; // the last ones shown
        bool read_ok;
    };
    const std::string nothing =
        "Сбой при получении или обработке информации.Длина возвращаемых данных 0!";
    const std::string mismatch =
        "Сбой при получении или обработке информации. Длина возвращаемых не соответствует!";
    const std::string failed = "Сбой при получении или обработке информации.";
    const std::vector<fault_case> cases{
        {"split answers", {.split_segments = 4, .split_pause_ms = 15}, {}, true},
        {"delayed answers", {.answer_delay_ms = 30}, {}, true},
        {"silent server", {.silent = true}, {nothing, data_error}, false},
        {"wrong length", {.wrong_length = true}, {mismatch, nothing, data_error}, false},
        {"record without end mark", {.missing_end_mark = true}, {failed, data_error}, false},
        {"oversized record", {.oversized_record = true}, {failed, data_error}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_fixture sim;
        fill_goods(sim, 1, 20);
        client_rig rig;
        rig.ctx.waits.read_wait_ms = 60;
        rig.connect(sim);
        t& goods_table = rig.open(0);
        rig.interval(1, 20, 1);
        sim.set_faults(sim.device(), c.faults);
        rig.read();
        std::vector<std::string> texts = rig.ui.texts_utf8();
        EXPECT_EQ(texts, c.messages);
        EXPECT_EQ(goods_table.get_has_data(), c.read_ok);
        if (c.read_ok) {
            EXPECT_EQ(goods_table.get_row(19).get_cell(0), goods(20)[0]);
        }
        EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
        EXPECT_FALSE(rig.window.stop_enabled());
    }
}

// What a read left behind, for comparing the read into the grid with the one straight into
// the table.
struct read_outcome {
    std::map<std::int32_t, std::pair<std::int32_t, std::vector<std::pair<int, std::string>>>> rows;
    std::int32_t start, end, first;
    bool has_data;
    std::vector<std::string> messages;
    std::string fields; // the three interval fields
    int progress;
    bool closed;

    bool operator==(const read_outcome&) const = default;
};

read_outcome outcome_of(const client_rig& rig, const t& table) {
    read_outcome o{};
    for (const auto& [index, row] : table.rows()) {
        auto& cells = o.rows[index];
        cells.first = row.get_column_count();
        for (const auto& [column, cell] : row.cells()) {
            cells.second.emplace_back(column, cell.text());
        }
    }
    o.start = table.get_interval_start();
    o.end = table.get_interval_end();
    o.first = table.get_first_record();
    o.has_data = table.get_has_data();
    o.messages = rig.ui.texts_utf8();
    o.fields =
        rig.window.start_text() + "/" + rig.window.end_text() + "/" + rig.window.first_text();
    o.progress = rig.window.progress();
    o.closed = rig.window.closed();
    return o;
}

void PrintTo(const read_outcome& o, std::ostream* os) {
    *os << o.rows.size() << " rows, interval " << o.start << ".." << o.end << " from " << o.first
        << ", fields " << o.fields << ", messages " << ::testing::PrintToString(o.messages);
}

TEST(ReadIntoTable, StoresWhatTheReadThroughTheGridStoresAndLeavesTheGridAlone) {
    using read_path = std::function<void(client_rig&)>;
    struct read_case {
        const char* name;
        // Sets the rig up against its own server and runs the read by the path given.
        std::function<read_outcome(read_path, std::string& grid_before, std::string& grid_after)>
            run;
    };
    // The grid's texts of rows 1 ... 40, the fixed column left out.
    const auto grid_text = [](const client_rig& rig) {
        std::string text;
        const string_grid& g = rig.window.grid();
        for (int r = 1; r <= std::min(40, g.row_count() - 1); ++r) {
            for (int c = 1; c < g.column_count(); ++c) {
                text += g.cell(c, r) + "|";
            }
            text += "\n";
        }
        return text;
    };
    // A read against a simulator holding goods 1 ... 30 (and a table-9 record of empty
    // fields), with rows in the table before it and "Стоп" pressed at the given pump.
    const auto sim_read = [&](int table, int from, int to, int first, int stop_at,
                              sim::fault_settings faults) {
        return [=](read_path path, std::string& before, std::string& after) {
            sim_fixture sim;
            fill_goods(sim, 1, 30);
            sim.write_record(sim.device(), 9, 2, {"", "", "", "", ""});
            sim.write_record(sim.device(), 9, 3, {"7", "", cp("Карта"), "", "1"});
            client_rig rig;
            rig.ctx.waits.read_wait_ms = 60;
            rig.connect(sim);
            t& shown = rig.open(table);
            t_base old(shown.get_column_count());
            old.set_cell(0, "old");
            shown.put_row(from - 1, old);
            shown.put_row(to + 5, old);
            rig.open(table);
            rig.interval(from, to, first);
            sim.set_faults(sim.device(), faults);
            if (stop_at > 0) {
                rig.ui.at_process_call(stop_at, [&] { request_stop(rig.state.transfer.buffer); });
            }
            before = grid_text(rig);
            path(rig);
            after = grid_text(rig);
            return outcome_of(rig, shown);
        };
    };
    // A read from a server whose every answer holds only the first record asked for (rows
    // without a record when the table is read in batches), record k of `items` + k items:
    // fewer than the columns, beyond them, beyond the 32 a record can fill.
    const auto scripted_read = [&](int table, int items, int to) {
        return [=](read_path path, std::string& before, std::string& after) {
            script_server server([&](const std::string& request, int) {
                const int first = test::parse_read(request).first;
                return scripted_answer{{register_answer(request, first, [&](int k) {
                    std::string fields;
                    for (int i = 1; i <= items + k; ++i) {
                        fields += (i % 7 == 0 ? std::string() : "v" + std::to_string(i)) + ";";
                    }
                    return fields;
                })}};
            });
            client_rig rig;
            rig.connect(server.port());
            t& shown = rig.open(table);
            rig.interval(1, to, 1);
            before = grid_text(rig);
            path(rig);
            after = grid_text(rig);
            return outcome_of(rig, shown);
        };
    };
    const std::vector<read_case> cases{
        {"goods, offset first record", sim_read(0, 3, 25, 5, 0, {})},
        {"empty fields by the column flags", sim_read(9, 1, 4, 1, 0, {})},
        {"stopped after five records", sim_read(0, 1, 30, 1, 6, {})},
        {"stopped before the first record", sim_read(0, 2, 30, 1, 1, {})},
        {"silent register", sim_read(0, 1, 20, 1, 0, {.silent = true})},
        {"answers in pieces", sim_read(0, 1, 30, 1, 0, {.split_segments = 3, .split_pause_ms = 5})},
        {"records missing from their answers, short and long", scripted_read(0, 1, 12)},
        {"records of more than 32 items", scripted_read(83, 38, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string grid_before;
        std::string grid_after;
        const read_outcome through_grid =
            c.run([](client_rig& rig) { rig.read(); }, grid_before, grid_after);
        const read_outcome direct =
            c.run([](client_rig& rig) { rig.read_direct(); }, grid_before, grid_after);
        EXPECT_EQ(direct, through_grid);
        EXPECT_EQ(grid_after, grid_before);
        // As the command line reads: each next request sent as soon as an answer has come.
        const read_outcome ahead = c.run(
            [](client_rig& rig) {
                rig.ctx.request_ahead = true;
                rig.read_direct();
            },
            grid_before, grid_after);
        EXPECT_EQ(ahead, through_grid);
    }
}

TEST(GridToModel, StoresEveryColumnOfTheIntervalRowsAndMarksTheTable) {
    catalogue tables;
    t& payments = *tables.find_number(9); // five columns
    headless_grid_view window;
    test::recording_platform ui;
    LayoutGrid(window, payments);
    const std::vector<std::vector<std::string>> grid_rows{
        {"1", "0", "Готівка", "1", "0"}, {"2", "", "", "", ""}, {"3", "1", "Карта", "0", "0"}};
    for (int r = 1; r <= 3; ++r) {
        for (int c = 0; c < 5; ++c) {
            window.set_cell(
                c + 1, r,
                cp(grid_rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)]));
        }
    }
    // What the table held before: row 0 as the grid has it, row 1 the same texts but sparse,
    // row 2 different; and rows beyond the interval.
    t_base same(5);
    for (int c = 0; c < 5; ++c) {
        same.set_cell(c, window.grid().cell(c + 1, 1));
    }
    payments.put_row(0, same);
    t_base sparse(5);
    sparse.set_cell(0, "2");
    payments.put_row(1, sparse);
    t_base other(5);
    other.set_cell(2, "old");
    payments.put_row(2, other);
    payments.put_row(3, other);
    payments.set_has_data(false); // as "Очистить таблицу" leaves it
    payments.set_interval_start(1);
    payments.set_interval_end(3);

    grid_to_model(ui, window, payments);
    EXPECT_TRUE(payments.get_has_data());
    for (int r = 1; r <= 3; ++r) {
        const t_base row = payments.get_row(r - 1);
        EXPECT_EQ(row.get_column_count(), 5);
        EXPECT_EQ(row.cells().size(), 5u) << r;
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(row.get_cell(c), window.grid().cell(c + 1, r)) << r << " " << c;
        }
    }
    EXPECT_EQ(payments.get_row(3).get_cell(2), "old");
    EXPECT_TRUE(ui.messages().empty());

    // Storing again what is already there only marks the table.
    payments.set_has_data(false);
    grid_to_model(ui, window, payments);
    EXPECT_TRUE(payments.get_has_data());
    EXPECT_EQ(payments.get_row(2).get_cell(2), cp("Карта"));
}

} // namespace
} // namespace kaltrix
