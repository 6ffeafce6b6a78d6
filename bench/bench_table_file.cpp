// Saving and opening the goods table (table 0) with all 14000 rows filled, against writing
// and reading the same bytes through plain buffered file streams.
#include "base/files.h"
#include "editor/table_file.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

using kaltrix::t;
using kaltrix::t_base;

// Timed runs draw on three function-local statics: the filled table, the bytes formatted from it
// and a temporary folder, each built on first use and then shared. Whole saves and opens are timed
// first, then plain streams on the same bytes, then the formatting, file and parsing steps on
// their own. Each benchmark that touches the disk uses a file name of its own, so none needs
// another to have run before it. The constant is both the number of rows and the last row of the
// one-based interval being saved.
constexpr int goods_records = 14000;

// Table 0 as the catalogue builds it, every cell of every row filled with a typical value.
const t& full_goods_table() {
    static const t table = [] {
        kaltrix::catalogue tables;
        // A copy, because the catalogue that owns the original is gone when this lambda returns.
        t goods = *tables.find(kaltrix::table_list::basic, 0);
        const std::string name = kaltrix::cp("Хлеб пшеничный нарезной ");
        for (int r = 0; r < goods_records; ++r) {
            const std::string n = std::to_string(r + 1);
            t_base row(goods.get_column_count());
            row.set_cell(0, n);                                      // code
            row.set_cell(1, name + n);                               // name
            // Runs from 100.50 to 9099.50 and then starts over: row index 8999 gives 9099.50 and
            // index 9000 gives 100.50 again.
            row.set_cell(2, std::to_string(100 + r % 9000) + ".50"); // price
            row.set_cell(3, std::to_string(r % 1000) + ".000");      // quantity
            row.set_cell(4, std::to_string(1 + r % 16));             // department
            row.set_cell(5, std::to_string(r % 8));                  // goods group
            row.set_cell(6, std::to_string(r % 4));                  // tax
            row.set_cell(7, "0");                                    // goods flag
            row.set_cell(8, "1");                                    // quantity control
            // The sum needs 64 bits; the last row, index 13999, gets 4820000013999, so every code
            // has 13 digits.
            row.set_cell(9, std::to_string(4820000000000LL + r));    // bar code
            goods.put_row(r, std::move(row));
        }
        // Interval bounds count from 1 and include both ends, while put_row counts from 0: rows 0
        // to 13999 are the interval 1 to 14000.
        goods.set_interval_start(1);
        goods.set_interval_end(goods_records);
        return goods;
    }();
    return table;
}

const std::string& saved_bytes() {
    static const std::string bytes =
        kaltrix::format_table_file(full_goods_table(), 1, goods_records);
    return bytes;
}

kaltrix::test::temp_dir& folder() {
    static kaltrix::test::temp_dir dir;
    return dir;
}

// The formatting is inside the timed loop on purpose, so one pass costs what BM_FormatTable0 and
// BM_WriteFileReplacing measure separately.
void BM_SaveTable0(benchmark::State& state) {
    const t& goods = full_goods_table();
    const auto path = folder().path() / "goods.ART";
    for (auto _ : state) {
        const std::string bytes = kaltrix::format_table_file(goods, 1, goods_records);
        if (!kaltrix::write_file_replacing(path, bytes)) {
            state.SkipWithError("write_file_replacing failed");
            break;
        }
    }
    // The timer has stopped by now, so if this is the first call of saved_bytes its formatting is
    // not counted.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_SaveTable0)->Unit(benchmark::kMillisecond);

void BM_OpenTable0(benchmark::State& state) {
    const auto path = folder().path() / "open.ART";
    if (!kaltrix::write_file_replacing(path, saved_bytes())) {
        state.SkipWithError("cannot prepare the file");
        return;
    }
    kaltrix::catalogue tables;
    // Kept unfilled as the starting point that is copied back before each pass, with the clock
    // paused so that the copy is not measured.
    const t empty = *tables.find(kaltrix::table_list::basic, 0);
    t goods = empty;
    for (auto _ : state) {
        state.PauseTiming();
        goods = empty; // every open fills a table that holds no rows yet
        state.ResumeTiming();
        const auto bytes = kaltrix::read_file_bytes(path);
        // The empty result is tested first, so it is never dereferenced; a load that returns any
        // count other than 14000 also ends the run as an error.
        if (!bytes || kaltrix::load_table_file(goods, 1, goods_records, *bytes) != goods_records) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(goods);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_OpenTable0)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state) {
    const std::string& bytes = saved_bytes();
    const auto path = folder().path() / "plain.ART";
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so the check has to follow it to catch a write
        // that fails only at that point.
        out.close();
        if (!out) {
            state.SkipWithError("plain write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    const auto path = folder().path() / "plain_read.ART";
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before the
        // loop first reads it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(saved_bytes().data(), static_cast<std::streamsize>(saved_bytes().size()));
    }
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes;
        in.seekg(0, std::ios::end);
        // Binary mode makes the end position equal to the number of bytes, so the string gets its
        // full size at once and a single read fills it.
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0, std::ios::beg);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A read that gets fewer bytes than asked for sets the fail bit, so a short file is caught
        // here too.
        if (!in) {
            state.SkipWithError("plain read failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(saved_bytes().size()));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Where the time of a save and an open goes: the byte work alone, no file.
void BM_FormatTable0(benchmark::State& state) {
    const t& goods = full_goods_table();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kaltrix::format_table_file(goods, 1, goods_records));
    }
}
BENCHMARK(BM_FormatTable0)->Unit(benchmark::kMillisecond);

void BM_WriteFileReplacing(benchmark::State& state) {
    const std::string& bytes = saved_bytes();
    const auto path = folder().path() / "replace.ART";
    for (auto _ : state) {
        if (!kaltrix::write_file_replacing(path, bytes)) {
            state.SkipWithError("write_file_replacing failed");
            break;
        }
    }
}
BENCHMARK(BM_WriteFileReplacing)->Unit(benchmark::kMillisecond);

void BM_ReadFileBytes(benchmark::State& state) {
    const auto path = folder().path() / "read_bytes.ART";
    if (!kaltrix::write_file_replacing(path, saved_bytes())) {
        state.SkipWithError("cannot prepare the file");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(kaltrix::read_file_bytes(path));
    }
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

void BM_ParseTable0(benchmark::State& state) {
    const std::string& bytes = saved_bytes();
    for (auto _ : state) {
        int cells = 0;
        // Rows are only counted and dropped, so storing them in a table, which BM_OpenTable0
        // includes, stays out of this figure. The 10 matches the cells 0 to 9 filled in each goods
        // row.
        kaltrix::parse_table_file(bytes, 10, goods_records, [&cells](int, t_base&& row) {
            cells += static_cast<int>(row.cells().size());
        });
        benchmark::DoNotOptimize(cells);
    }
}
BENCHMARK(BM_ParseTable0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
