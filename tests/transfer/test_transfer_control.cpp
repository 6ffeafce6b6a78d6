// The rules every transfer shares: the ten-attempts protocol with the transfer error dialog's
// three choices, the reaction to a lost connection, and the bounded transfer buffer.
#include "transfer/transfer_control.h"

#include "editor/grid_view.h"
#include "text/cp1251.h"
#include "transfer/writing.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::script_server;
using test::scripted_answer;
using test::transfer_rig;

// The dialog as a user answers it, one choice per showing; nullopt: closed by its title bar.
struct dialog_script {
    transfer_buffer& buffer;
    std::vector<std::optional<error_choice>> choices;
    int shown = 0;
    void operator()() {
        const auto choice = choices.at(static_cast<std::size_t>(shown++));
        if (choice) {
            apply_error_choice(buffer, *choice);
        }
    }
};

TEST(TenAttempts, EachChoiceOfTheErrorDialog) {
    struct choice_case {
        const char* name;
        std::vector<std::optional<error_choice>> choices;
        int succeed_at; // the attempt that succeeds; 0: none does
        attempts_result result;
        int attempts;
        std::uint8_t stop_after;
    };
    using enum error_choice;
    const std::vector<choice_case> cases{
        {"first attempt succeeds", {}, 1, attempts_result::success, 1, 0},
        {"tenth attempt succeeds", {}, 10, attempts_result::success, 10, 0},
        {"skip", {skip}, 0, attempts_result::skipped, 10, 0},
        {"repeat gives ten more, then skip", {repeat, skip}, 0, attempts_result::skipped, 20, 0},
        {"repeat, then success", {repeat}, 13, attempts_result::success, 13, 0},
        {"end the operation", {end_operation}, 0, attempts_result::ended, 10, 1},
        {"closed by its title bar", {std::nullopt}, 0, attempts_result::ended, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The transaction is the logo window's: the receipt parameters, table 5 record 1,
        // written to a server that answers only the chosen attempt.
        script_server server([&](const std::string&, int index) {
            return index + 1 == c.succeed_at ? scripted_answer{{build_frame("OK")}}
                                             : scripted_answer{};
        });
        transfer_rig rig;
        rig.ctx.waits.write_wait_ms = 10; // the answer is whole within the ten waits
        rig.connect(server.port());
        dialog_script dialog{rig.state.buffer, c.choices};
        int attempts = 0;
        const attempts_result result = run_ten_attempts(
            rig.state.buffer,
            [&] {
                ++attempts;
                return write_single_record(rig.ctx, 5, 1, "1;384;96;") >= 0;
            },
            std::ref(dialog));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(dialog.shown, static_cast<int>(c.choices.size()));
        EXPECT_EQ(rig.state.buffer.skip_requested, 0);
        EXPECT_EQ(rig.state.buffer.repeat_requested, 0);
        EXPECT_EQ(rig.state.buffer.stop_requested, c.stop_after);
    }
}

// An attempt that ends with stop_requested raised, by "Стоп" while its answer was awaited or by
// a lost connection it has reported, ends the protocol: nine more attempts and the dialog
// could only repeat what has been said.
TEST(TenAttempts, AnAttemptThatLeavesAStopRequestEndsThemAtOnce) {
    struct stop_case {
        const char* name;
        bool server_closes; // else silent, and "Стоп" pressed during the wait
        int result;
        std::vector<std::string> messages;
    };
    const std::vector<stop_case> cases{
        {"connection lost", true, single_write_lost, {"Ошибка! Потеряно соединение TCP/IP!"}},
        {"stopped while waiting", false, transaction_stopped, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server([&](const std::string&, int) {
            scripted_answer answer;
            answer.close_after = c.server_closes;
            return answer;
        });
        transfer_rig rig;
        rig.ctx.waits.write_wait_ms = 60000;
        rig.ctx.waits.slice_ms = 10;
        rig.ui.at_process_call(3, [&] { request_stop(rig.state.buffer); });
        rig.connect(server.port());
        int shown = 0;
        std::vector<int> results;
        const attempts_result result = run_ten_attempts(
            rig.state.buffer,
            [&] {
                results.push_back(write_single_record(rig.ctx, 5, 1, "1;384;96;"));
                return results.back() >= 0;
            },
            [&] { ++shown; });
        EXPECT_EQ(result, attempts_result::ended);
        EXPECT_EQ(results, std::vector<int>{c.result});
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(rig.ui.texts_utf8(), c.messages);
        EXPECT_EQ(rig.state.buffer.stop_requested, 1); // for the caller's loop to end
    }
}

TEST(TenAttempts, EndingTheOperationStopsTheEnclosingLoopAndIsClearedAtItsEnd) {
    transfer_rig rig; // not connected: every attempt fails at once
    dialog_script dialog{rig.state.buffer, {error_choice::end_operation}};
    int records = 0;
    run_operation(rig.window, rig.ui, rig.state.buffer.stop_requested, [&] {
        for (int k = 1; k <= 3; ++k) {
            if (stop_check(rig.ui, rig.state.buffer)) {
                return;
            }
            ++records;
            run_ten_attempts(
                rig.state.buffer, [&] { return write_single_record(rig.ctx, 5, 1, "1;") >= 0; },
                std::ref(dialog));
            EXPECT_EQ(rig.state.buffer.stop_requested, 1);
        }
    });
    EXPECT_EQ(records, 1);
    EXPECT_EQ(rig.state.buffer.stop_requested, 0);
    EXPECT_FALSE(rig.window.stop_enabled());
}

TEST(ConnectionLoss, ReportsOnceThenShowsTheLinkDownAndClosesTheGridWindow) {
    transfer_rig rig;
    std::vector<std::string> order;
    rig.ui.when_shown("Ошибка! Потеряно соединение TCP/IP!", [&] {
        // Shown first, while the display still shows the link up.
        EXPECT_TRUE(IsLinkUp(rig.display));
        EXPECT_EQ(rig.state.buffer.stop_requested, 0);
        order.push_back("message");
    });
    handle_connection_loss(rig.ctx, [&] {
        EXPECT_EQ(rig.state.buffer.stop_requested, 1);
        EXPECT_EQ(rig.display.socket_lamp(), lamp_colour::red);
        EXPECT_FALSE(rig.window.closed());
        order.push_back("caller");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"message", "caller"}));
    EXPECT_EQ(rig.ui.messages().size(), 1u);
    EXPECT_EQ(rig.display.register_lamp(), lamp_colour::red);
    EXPECT_EQ(rig.display.status_text(), cp("Не подключена"));
    EXPECT_EQ(rig.display.status_text_colour(), status_colour::red);
    EXPECT_EQ(rig.display.connect_caption(), cp("Подключить"));
    EXPECT_TRUE(rig.window.closed());
    EXPECT_EQ(rig.state.buffer.stop_requested, 1);
}

TEST(TransferBuffer, RecordAndBatchAreasNeverOverflow) {
    transfer_buffer buffer;
    EXPECT_TRUE(buffer.set_record(std::string(499, 'r')));
    EXPECT_EQ(buffer.record().size(), 499u);
    EXPECT_FALSE(buffer.set_record(std::string(500, 's')));
    EXPECT_EQ(buffer.record(), std::string(499, 'r'));

    EXPECT_FALSE(buffer.append_batch("W1;1;")); // no frame held
    const std::string first = build_frame(std::string(1000, 'a'));
    ASSERT_TRUE(buffer.set_batch(first));
    ASSERT_TRUE(buffer.append_batch(std::string(400, 'b')));
    EXPECT_EQ(buffer.batch_length, first.size() + 401);
    EXPECT_EQ(buffer.batch()[first.size() - 1], record_mark);
    EXPECT_EQ(buffer.batch().back(), frame_end);
    const std::string held(buffer.batch());
    // 1406 bytes held: 93 more bytes fit (the 0x80 was the end byte), 94 do not.
    EXPECT_FALSE(buffer.append_batch(std::string(94, 'c')));
    EXPECT_EQ(buffer.batch(), held);
    EXPECT_TRUE(buffer.append_batch(std::string(93, 'c')));
    EXPECT_EQ(buffer.batch_length, transfer_buffer::batch_area_size);
    EXPECT_FALSE(buffer.set_batch(std::string(1501, 'x')));
    EXPECT_EQ(buffer.stop_requested, 0);
}

TEST(StopRequest, IsSeenAtTheNextCheckAfterTheMessagePump) {
    test::recording_platform ui;
    transfer_buffer buffer;
    ui.at_process_call(2, [&] { request_stop(buffer); });
    EXPECT_FALSE(stop_check(ui, buffer));
    EXPECT_TRUE(stop_check(ui, buffer));
    EXPECT_EQ(ui.process_calls(), 2);
    buffer.stop_requested = 2; // only exactly 1 stops
    EXPECT_FALSE(stop_check(ui, buffer));
}

TEST(RecordCounter, AtLeastFiveDigitsZeroFilled) {
    EXPECT_EQ(record_counter_text(1), "00001");
    EXPECT_EQ(record_counter_text(30), "00030");
    EXPECT_EQ(record_counter_text(14000), "14000");
    EXPECT_EQ(record_counter_text(123456), "123456");
    EXPECT_EQ(record_counter_text(-7), "-00007");
    EXPECT_EQ(record_counter_text(0), "00000");
}

} // namespace
} // namespace kaltrix
