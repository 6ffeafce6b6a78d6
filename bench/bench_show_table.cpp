// Showing a full table in the grid window: ShowTable for the goods table (14000 records,
// 14001 x 11 cells) and for table 98 (3000 records), on the real window on the offscreen
// platform, laid out and painted; against the same fill done the naive way, one
// QTableWidgetItem per cell.
#include "app/client_state.h"
#include "app/selection.h"
#include "editor/grid_fill.h"
#include "editor/table_file_ops.h"
#include "gui/grid_window.h"
#include "link/headless_link_display.h"
#include "recording_platform.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <memory>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

using namespace kaltrix;

// Every cell of every record filled with a typical value of its column kind.
void fill_every_record(t& table) {
    const std::string name = cp("Хлеб пшеничный нарезной ");
    const int columns = table.get_column_count();
    for (int r = 0; r < table.get_record_count(); ++r) {
        const std::string n = std::to_string(r + 1);
        t_base row(columns);
        for (int c = 0; c < columns; ++c) {
            switch (c % 5) {
            case 0:
                row.set_cell(c, n);
                break;
            case 1:
                row.set_cell(c, name + n);
                break;
            case 2:
                row.set_cell(c, std::to_string(100 + r % 9000) + ".50");
                break;
            case 3:
                row.set_cell(c, std::to_string(r % 16));
                break;
            default:
                row.set_cell(c, std::to_string(4820000000000LL + r));
                break;
            }
        }
        table.put_row(r, std::move(row));
    }
    table.set_interval_start(1);
    table.set_interval_end(table.get_record_count());
    table.set_first_record(1);
}

struct shown_window {
    client_state state{nullptr};
    test::recording_platform ui;
    headless_link_display display;
    given_file_dialog dialog{"goods.ART"}; // never asked here
    TForm3 form{grid_window_links{state, ui, display, dialog, {}, {}, {}}};
    shown_window() {
        form.show();
        QApplication::processEvents();
    }
};

// Made on first use and destroyed by main while the application object still exists.
std::unique_ptr<shown_window>& window_slot() {
    static std::unique_ptr<shown_window> w;
    return w;
}

shown_window& window() {
    auto& w = window_slot();
    if (!w) {
        w = std::make_unique<shown_window>();
    }
    return *w;
}

// The pending layout and paint events handled: the window as the user sees it next.
void settle() {
    QApplication::processEvents();
}

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ShowTable(benchmark::State& state) {
    shown_window& w = window();
    t& table = *w.state.tables.find_number(static_cast<std::int32_t>(state.range(0)));
    fill_every_record(table);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ShowTable(w.state.current_table, w.form, table));
        settle();
    }
    state.counters["rows"] = w.form.grid().row_count();
    state.counters["columns"] = w.form.grid().column_count();
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
}
BENCHMARK(BM_ShowTable)->Arg(0)->Arg(98)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ShowTable when the grid held a table of another size before (the first selection of a
// table): the model is reset and the view lays its headers out anew. The other table is
// shown outside the timing.
void BM_ShowTableNewLayout(benchmark::State& state) {
    shown_window& w = window();
    t& table = *w.state.tables.find_number(static_cast<std::int32_t>(state.range(0)));
    t& other = *w.state.tables.find_number(3); // operators: 30 records
    fill_every_record(table);
    for (auto _ : state) {
        state.PauseTiming();
        ShowTable(w.state.current_table, w.form, other);
        settle();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ShowTable(w.state.current_table, w.form, table));
        settle();
    }
}
BENCHMARK(BM_ShowTableNewLayout)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same layout and fill as ShowTable, through items.
void BM_QTableWidgetFill(benchmark::State& state) {
    client_state shared{nullptr};
    t& table = *shared.tables.find_number(static_cast<std::int32_t>(state.range(0)));
    fill_every_record(table);
    QTableWidget widget;
    widget.resize(769, 289);
    widget.show();
    QApplication::processEvents();
    const QFontMetrics metrics(widget.font());
    const int columns = table.get_column_count();
    const int records = table.get_record_count();
    const auto text = [](const std::string& cp1251) {
        return QString::fromStdString(cp1251_to_utf8(cp1251));
    };
    for (auto _ : state) {
        widget.setRowCount(0);
        widget.setRowCount(records + 1);
        widget.setColumnCount(columns + 1);
        widget.setItem(0, 0, new QTableWidgetItem(QString::fromUtf8(" Ряд ")));
        widget.setColumnWidth(0, metrics.horizontalAdvance(QString::fromUtf8(" Ряд ")) + 5);
        for (int c = 1; c <= columns; ++c) {
            const QString title = text(table.get_title(c - 1));
            widget.setItem(0, c, new QTableWidgetItem(title));
            widget.setColumnWidth(c, metrics.horizontalAdvance(title) + 5);
        }
        for (int r = 1; r <= records; ++r) {
            widget.setItem(r, 0, new QTableWidgetItem(QString::number(r)));
            const t_base row = table.get_row(r - 1);
            for (int c = 1; c <= columns; ++c) {
                const std::string& cell = row.cell(c - 1);
                if (!cell.empty()) {
                    widget.setItem(r, c, new QTableWidgetItem(text(cell)));
                }
            }
        }
        settle();
    }
    state.counters["rows"] = widget.rowCount();
    state.counters["columns"] = widget.columnCount();
}
BENCHMARK(BM_QTableWidgetFill)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
