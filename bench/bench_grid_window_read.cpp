// "Прочитать из ЭККА" of all 14000 goods records on the real grid window (offscreen platform,
// the Qt platform pumping its events), against the same read on the window without widgets
// that the command line uses: what the window's progress, counter and scrolling cost.
#include "app/client_state.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "editor/table_file_ops.h"
#include "goods_register.h"
#include "gui/grid_window.h"
#include "gui/qt_platform.h"
#include "link/connection.h"
#include "link/headless_link_display.h"
#include "link/tcp_channel.h"
#include "recording_platform.h"
#include "sim_fixture.h"
#include "text/cp1251.h"
#include "transfer/reading.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace kaltrix;

using bench::goods_records;

// The simulator with every goods record filled in, and a client state connected to it.
struct link_setup {
    test::sim_fixture sim;
    test::recording_platform quiet;
    headless_link_display display{"127.0.0.1", test::sim_fixture::default_device};
    client_state state{std::make_unique<tcp_channel>()};
    t* goods = nullptr;
    t empty_goods;

    link_setup() {
        bench::fill_goods(sim);
        connection_timing fast;
        fast.settle_ms = 0;
        if (connect_sequence(*state.socket, display, quiet, sim.port(), fast) !=
            connect_result::connected) {
            throw std::runtime_error("no connection to the simulator");
        }
        goods = state.tables.find_number(0);
        empty_goods = *goods;
    }

    // The table as before the session's first read, laid out in the window.
    void fresh(grid_view& window) {
        *goods = empty_goods;
        ShowTable(state.current_table, window, *goods);
        window.set_interval_texts("1", std::to_string(goods_records), "1");
    }
};

// The real window, shown, with the Qt platform as the main window lends it, its
// "Прочитать из ЭККА" clicked.
struct window_setup {
    link_setup link;
    qt_platform ui;
    given_file_dialog dialog{"goods.ART"}; // never asked here
    table_selection selection;
    TForm3 form{grid_window_links{
        link.state, ui, link.display, dialog, [this] { return selection; }, {}, {}}};

    window_setup() {
        selection.radio_group2 = 0; // "Таблица  товаров"
        form.show();
        QApplication::processEvents();
    }
};

std::unique_ptr<window_setup>& window_slot() {
    static std::unique_ptr<window_setup> w;
    return w;
}

window_setup& shared_window() {
    auto& w = window_slot();
    if (!w) {
        w = std::make_unique<window_setup>();
    }
    return *w;
}

void BM_GridWindowRead0(benchmark::State& state) {
    window_setup& w = shared_window();
    link_setup& link = w.link;
    for (auto _ : state) {
        state.PauseTiming();
        link.fresh(w.form);
        QApplication::processEvents();
        link.quiet.clear();
        state.ResumeTiming();
        w.form.Button9Click();
        QApplication::processEvents(); // the window as the user sees it at the end
    }
    if (link.goods->get_interval_end() != goods_records) {
        state.SkipWithError("the read stopped short");
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(goods_records) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GridWindowRead0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReadTable0(benchmark::State& state) {
    static link_setup link;
    headless_grid_view window;
    for (auto _ : state) {
        state.PauseTiming();
        link.fresh(window);
        link.quiet.clear();
        state.ResumeTiming();
        transfer_context ctx{link.state.transfer, *link.state.socket, link.quiet, window,
                             link.display};
        ctx.current_table = link.state.current_table;
        read_into_grid(ctx, *link.goods, link.state.current_table);
    }
    if (link.goods->get_interval_end() != goods_records) {
        state.SkipWithError("the read stopped short");
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(goods_records) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadTable0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window_slot().reset();
    return 0;
}
