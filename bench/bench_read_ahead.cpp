// The command line's read of table 0 with one request in flight and with four, over a long
// wire: each answer delivered 20 ms after its request came, answers not waiting for each
// other. Four in flight should take at most "goal" of the time of one: "ratio" is the time
// with four over the time with one. Both reads must give the same file.
#include "base/files.h"
#include "cli/cli.h"
#include "sim_fixture.h"
#include "temp_dir.h"
#include "text/cp1251.h"
#include "timed_cli.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kaltrix;

constexpr int records = 2800; // 200 requests of 14 records
constexpr int link_delay_ms = 20;
constexpr double goal = 0.35;

struct setup {
    test::sim_fixture sim;
    test::temp_dir dir;

    setup() {
        for (int k = 1; k <= records; ++k) {
            const std::string r = std::to_string(k);
            sim.write_record(sim.device(), 0, k,
                             {r, cp("Хлеб пшеничный ") + r, "12.50", "1.000", "1", "2", "0", "0",
                              "1", "482000000" + r});
        }
        sim.set_faults(sim.device(), {.link_delay_ms = link_delay_ms});
    }

    // The read with `ahead` requests in flight, in this process; its seconds and its file.
    double read(int ahead, std::string& file) {
        const std::filesystem::path out = dir.path() / ("ahead" + std::to_string(ahead) + ".ART");
        const std::vector<std::string> args{"--server",     "127.0.0.1",
                                            "--dev",        sim.device(),
                                            "--port",       std::to_string(sim.port()),
                                            "--config",     (dir.path() / "Kaltrix.ini").string(),
                                            "--read-ahead", std::to_string(ahead),
                                            "read",         "0",
                                            "--to",         std::to_string(records),
                                            "--out",        out.string()};
        const double seconds = bench::timed_cli_run(args);
        file = read_file_bytes(out).value_or(std::string());
        return seconds;
    }
};

double one_request_s = 0;     // the mean of the run with one request in flight
std::string one_request_file; // and its file

void BM_ReadTable0LinkDelay(benchmark::State& state) {
    const auto ahead = static_cast<int>(state.range(0));
    setup s;
    double total = 0;
    std::string file;
    for (auto _ : state) {
        const double seconds = s.read(ahead, file);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["s_per_read"] = mean;
    state.counters["requests"] =
        static_cast<double>(s.sim.requests().size()) / static_cast<double>(state.iterations());
    if (ahead == 1) {
        one_request_s = mean;
        one_request_file = file;
    } else if (one_request_s > 0) {
        if (file != one_request_file) {
            state.SkipWithError("the file differs from the one read one request at a time");
            return;
        }
        state.counters["ratio"] = mean / one_request_s;
        state.counters["goal"] = goal;
    }
}
BENCHMARK(BM_ReadTable0LinkDelay)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
