// Answers that come in many TCP segments, against the simulator: "Ready" a byte at a time,
// then every answer a byte or a record at a time, most of them in more pieces than an
// exchange has waits. The connection, the table read and write and the logo read and write all take
// them whole, each answer for its own request.
#include "app/client_state.h"
#include "logo/headless_logo_view.h"
#include "logo/logo_transfer.h"
#include "text/cp1251.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::client_rig;
using test::sim_fixture;

// Goods record k as the register holds it: every one of its ten fields set.
std::vector<std::string> goods(int k) {
    const std::string n = std::to_string(k);
    return {n, cp("Хліб ") + n, n + ".50", "1.000", "1", "2", "3", "4", "1", "4820" + n};
}

// Grid rows start ... start + count - 1 hold goods records 1 ... count.
void expect_goods_in_grid(const client_rig& rig, int count) {
    for (int k = 1; k <= count; ++k) {
        for (int c = 0; c < 10; ++c) {
            ASSERT_EQ(rig.cell(c + 1, k), goods(k)[static_cast<std::size_t>(c)])
                << "record " << k << ", column " << c;
        }
    }
}

// A 16 x 24 logo: two records of 192 dots, black where (x + y) % 3 == 0.
logo_dots small_logo() {
    logo_dots dots(16, 24);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 16; ++x) {
            dots.set(x, y, (x + y) % 3 == 0);
        }
    }
    return dots;
}

// Register side, packed here bit by bit: the 24 values of logo record k (first dot = 128).
std::vector<std::string> logo_record_values(const logo_dots& dots, int k) {
    std::vector<std::string> values;
    for (int b = 0; b < 24; ++b) {
        int value = 0;
        for (int i = 0; i < 8; ++i) {
            const int n = 192 * (k - 1) + 8 * b + i;
            if (n < dots.width * dots.height && dots.get(n % dots.width, n / dots.width)) {
                value += 128 >> i;
            }
        }
        values.push_back(std::to_string(value));
    }
    return values;
}

struct logo_side {
    headless_logo_view window;
    logo_context ctx;
    explicit logo_side(client_rig& rig) : ctx(make_logo_context(rig.state, rig.ctx, window)) {
        rig.open(logo_table_number);
    }
};

void write_small_logo(client_rig& rig) {
    logo_side side(rig);
    side.window.set_picture(small_logo());
    side.window.set_size_texts("16", "24");
    EXPECT_EQ(write_logo(side.ctx), logo_end::completed);
}

void expect_small_logo_read(client_rig& rig) {
    logo_side side(rig);
    EXPECT_EQ(read_logo(side.ctx), logo_end::completed);
    EXPECT_EQ(side.window.picture().width, 16);
    EXPECT_EQ(side.window.picture().height, 24);
    EXPECT_EQ(side.window.picture().black, small_logo().black);
}

TEST(AnswerPieces, EveryTransferTakesAnswersInAsManyPiecesAsTheyCome) {
    struct pieces_case {
        const char* name;
        sim::fault_settings faults;
    };
    const std::vector<pieces_case> splits{
        {"a byte per segment", {.ready_bytes = true, .split_bytes = true, .split_pause_ms = 2}},
        {"a record per segment", {.ready_bytes = true, .split_records = true, .split_pause_ms = 2}},
    };
    struct operation_case {
        const char* name;
        std::function<void(sim_fixture&)> prepare;     // the register before the client connects
        std::function<void(client_rig&)> run;          // on the connected client
        std::function<void(const sim_fixture&)> check; // the register afterwards
        std::vector<std::string> messages;
    };
    const std::vector<operation_case> operations{
        {"table read",
         [](sim_fixture& sim) {
             for (int k = 1; k <= 20; ++k) {
                 sim.write_record(sim.device(), 0, k, goods(k));
             }
         },
         [](client_rig& rig) {
             rig.open(0);
             rig.interval(1, 20, 1);
             rig.read();
             expect_goods_in_grid(rig, 20);
         },
         [](const sim_fixture&) {},
         {}},
        {"table write, then read back",
         [](sim_fixture&) {},
         [](client_rig& rig) {
             rig.open(0);
             for (int k = 1; k <= 12; ++k) {
                 for (int c = 0; c < 10; ++c) {
                     rig.window.set_cell(c + 1, k, goods(k)[static_cast<std::size_t>(c)]);
                 }
             }
             rig.interval(1, 12, 1);
             rig.write();
             for (int k = 1; k <= 12; ++k) {
                 rig.window.set_cell(1, k, "");
             }
             rig.read();
             expect_goods_in_grid(rig, 12);
         },
         [](const sim_fixture& sim) {
             for (int k = 1; k <= 12; ++k) {
                 EXPECT_EQ(sim.read_record(sim.device(), 0, k), goods(k)) << "record " << k;
             }
         },
         {}},
        {"logo read",
         [](sim_fixture& sim) {
             sim.write_record(sim.device(), 5, 1, {"1", "16", "24", "0", "1"});
             for (int k = 1; k <= 2; ++k) {
                 sim.write_record(sim.device(), 136, k, logo_record_values(small_logo(), k));
             }
         },
         [](client_rig& rig) { expect_small_logo_read(rig); },
         [](const sim_fixture&) {},
         {"Успешно!"}},
        {"logo write, then read back",
         [](sim_fixture& sim) {
             sim.write_record(sim.device(), 5, 1, {"0", "0", "0", "0", "1"});
         },
         [](client_rig& rig) {
             write_small_logo(rig);
             expect_small_logo_read(rig);
         },
         [](const sim_fixture& sim) {
             for (int k = 1; k <= 2; ++k) {
                 EXPECT_EQ(sim.read_record(sim.device(), 136, k),
                           logo_record_values(small_logo(), k))
                     << "record " << k;
             }
             const std::vector<std::string> receipt = sim.read_record(sim.device(), 5, 1);
             EXPECT_EQ(std::vector<std::string>(receipt.begin(), receipt.begin() + 5),
                       (std::vector<std::string>{"1", "16", "24", "0", "1"}));
         },
         {"Успешно!"}},
    };
    for (const auto& split : splits) {
        for (const auto& op : operations) {
            SCOPED_TRACE(std::string(op.name) + ", " + split.name);
            sim_fixture sim;
            sim.set_faults(sim.device(), split.faults);
            op.prepare(sim);
            client_rig rig;
            rig.connect(sim); // the real connect sequence, "Ready" a byte at a time
            op.run(rig);
            EXPECT_EQ(rig.ui.texts_utf8(), op.messages);
            EXPECT_TRUE(IsLinkUp(rig.display));
            op.check(sim);
        }
    }
}

} // namespace
} // namespace kaltrix
