// "Сохранить" and "Открыть" of the goods table (table 0) with all 14000 rows filled, as the
// grid window runs them (checks, dialog, file, and for the open the refresh of a 14001-row
// grid), against writing and reading the same bytes through plain buffered file streams.
// The goal: each within three times its plain counterpart.
#include "app/client_state.h"
#include "base/platform.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "editor/table_file_ops.h"
#include "link/tcp_channel.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace kaltrix;

// Saves and opens run through the same calls as the window's, but on a single shared rig whose
// grid has no widgets, whose platform never waits and whose dialogs are given their path
// beforehand. The saves write the rig's own filled table; the opens load into a local table that
// is emptied before each pass, so the source of saved_bytes is not overwritten. Two benchmarks
// read a file that an earlier one leaves in the rig's folder, so the order in which they are
// registered matters.
constexpr int goods_records = 14000;

// Stands in for the user interface: messages are counted instead of shown, and pumping events or
// pausing returns at once, so no waiting gets into the timings.
class silent_platform : public platform {
public:
    void show_message(const std::string&) override { ++messages; }
    void message_box(const std::string&, const std::string&) override { ++messages; }
    void process_messages() override {}
    void pause(int) override {}
    int messages = 0;
};

void fill_goods(t& goods) {
    const std::string name = cp("Хлеб пшеничный нарезной ");
    for (int r = 0; r < goods_records; ++r) {
        const std::string n = std::to_string(r + 1);
        t_base row(goods.get_column_count());
        row.set_cell(0, n);
        row.set_cell(1, name + n);
        row.set_cell(2, std::to_string(100 + r % 9000) + ".50");
        row.set_cell(3, std::to_string(r % 1000) + ".000");
        row.set_cell(4, std::to_string(1 + r % 16));
        row.set_cell(5, std::to_string(r % 8));
        row.set_cell(6, std::to_string(r % 4));
        row.set_cell(7, "0");
        row.set_cell(8, "1");
        row.set_cell(9, std::to_string(4820000000000LL + r));
        goods.put_row(r, std::move(row));
    }
    // The interval is one-based and inclusive, so 1 to 14000 covers the rows put at indexes 0 to
    // 13999.
    goods.set_interval_start(1);
    goods.set_interval_end(goods_records);
    goods.set_first_record(1);
}

// The main window's state and the grid window, the goods table shown in it.
struct rig {
    test::temp_dir dir;
    silent_platform ui;
    headless_grid_view window;
    client_state state{std::make_unique<tcp_channel>()};
    // Refers to the table inside state, so it must stay declared after state: members are
    // initialised in the order of their declaration.
    t& goods = *state.tables.find(table_list::basic, 0);

    // The table is filled before it is shown, so the grid is laid out from the full rows.
    rig() {
        fill_goods(goods);
        ShowTable(state.current_table, window, goods);
    }
    // The refresh callback captures this, so a context must not be used after its rig is gone; the
    // shared rig is static and outlives the benchmarks' local contexts. Each caller also declares
    // its dialog before the context, which keeps the dialog alive for as long as the context is.
    table_file_context files(file_dialog& dialog) {
        return {window, ui, dialog, state.transfer.buffer.stop_requested,
                [this](t& table) { return ShowTable(state.current_table, window, table); }};
    }
};

rig& shared_rig() {
    static rig r;
    return r;
}

// Formatted once from the rig's table; it serves as the content of the plain files and as the byte
// count behind the throughput figures.
const std::string& saved_bytes() {
    static const std::string bytes = format_table_file(shared_rig().goods, 1, goods_records);
    return bytes;
}

void BM_SaveTableFile(benchmark::State& state) {
    rig& r = shared_rig();
    given_file_dialog dialog(r.dir.path() / "goods.txt");
    // Built once outside the loop, so each pass saves to the same path and only the save itself is
    // timed.
    table_file_context files = r.files(dialog);
    for (auto _ : state) {
        if (SaveTableFile(files, r.goods) != file_result::done) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_SaveTableFile)->Unit(benchmark::kMillisecond);

void BM_PlainStreamWrite(benchmark::State& state) {
    rig& r = shared_rig();
    const std::string& bytes = saved_bytes();
    const auto path = r.dir.path() / "plain.ART";
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The check comes after the close because buffered bytes may reach the file, and fail,
        // only then.
        out.close();
        if (!out) {
            state.SkipWithError("plain write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainStreamWrite)->Unit(benchmark::kMillisecond);

// The open with its refresh, as the window runs it: the grid laid out anew and filled.
void BM_OpenTableFile(benchmark::State& state) {
    rig& r = shared_rig();
    const auto path = r.dir.path() / "open.ART";
    {
        // Written by a plain stream in its own block, so the file is complete and closed before
        // the first open.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(saved_bytes().data(), static_cast<std::streamsize>(saved_bytes().size()));
    }
    given_file_dialog dialog(path);
    table_file_context files = r.files(dialog);
    catalogue fresh;
    // Taken from a new catalogue, since the rig's own table 0 already holds all the rows.
    const t empty = *fresh.find(table_list::basic, 0);
    t goods = empty;
    r.window.set_interval_texts("1", std::to_string(goods_records), "1");
    for (auto _ : state) {
        state.PauseTiming();
        goods = empty; // every open fills a table that holds no rows yet
        // Puts the interval back to 1 to 14000 before each open, so that every pass starts from
        // the same window texts; done with the clock paused, like the emptying of the table.
        r.window.set_interval_texts("1", std::to_string(goods_records), "1");
        state.ResumeTiming();
        if (OpenTableFile(files, goods) != file_result::done) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_OpenTableFile)->Unit(benchmark::kMillisecond);

// The same open without the refresh: the file's part alone.
void BM_OpenTableFileWithoutRefresh(benchmark::State& state) {
    rig& r = shared_rig();
    // This file is not written here: BM_OpenTableFile, registered earlier, must have run in the
    // same process and left it in the rig's folder.
    const auto path = r.dir.path() / "open.ART";
    given_file_dialog dialog(path);
    table_file_context files = r.files(dialog);
    // Clears the callback that files() has just set, in this local context only; other benchmarks
    // build their own and keep the refresh.
    files.show_table = nullptr;
    catalogue fresh;
    const t empty = *fresh.find(table_list::basic, 0);
    t goods = empty;
    for (auto _ : state) {
        state.PauseTiming();
        goods = empty;
        r.window.set_interval_texts("1", std::to_string(goods_records), "1");
        state.ResumeTiming();
        if (OpenTableFile(files, goods) != file_result::done) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_OpenTableFileWithoutRefresh)->Unit(benchmark::kMillisecond);

void BM_PlainStreamRead(benchmark::State& state) {
    rig& r = shared_rig();
    const auto path = r.dir.path() / "plain_read.ART";
    {
        // The block closes the stream before the loop reads; BM_PlainStreamReadByBytes later reads
        // this same file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(saved_bytes().data(), static_cast<std::streamsize>(saved_bytes().size()));
    }
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes;
        in.seekg(0, std::ios::end);
        // The position at the end of a binary stream is the file's length, so one allocation and
        // one read are enough.
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0, std::ios::beg);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!in) {
            state.SkipWithError("plain read failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_PlainStreamRead)->Unit(benchmark::kMillisecond);

// The same bytes one at a time through the buffered streams, as a text file is read and
// written a character at a time.
void BM_PlainStreamWriteByBytes(benchmark::State& state) {
    rig& r = shared_rig();
    const std::string& bytes = saved_bytes();
    const auto path = r.dir.path() / "plain_bytes.ART";
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The stream still buffers, so the extra time over BM_PlainStreamWrite is that of a call
        // per byte, not of a disk write per byte.
        for (const char c : bytes) {
            out.put(c);
        }
        out.close();
        if (!out) {
            state.SkipWithError("plain write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainStreamWriteByBytes)->Unit(benchmark::kMillisecond);

void BM_PlainStreamReadByBytes(benchmark::State& state) {
    rig& r = shared_rig();
    // Relies on BM_PlainStreamRead having written this file earlier in the same process.
    const auto path = r.dir.path() / "plain_read.ART";
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes;
        bytes.reserve(saved_bytes().size());
        // The character is held as an int so that the end marker stays distinct from data: the
        // CP1251 letter "я" is byte 0xFF and arrives as 255, whereas a signed char would make it
        // -1, the usual value of eof.
        for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
            bytes.push_back(static_cast<char>(c));
        }
        // Reading up to the end always leaves the stream in a failed state, so success is judged
        // by the number of bytes instead of by the stream.
        if (bytes.size() != saved_bytes().size()) {
            state.SkipWithError("plain read failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_PlainStreamReadByBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
