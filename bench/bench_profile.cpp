// A profile read of the sample register (every table and the logo) against the sum of the
// single reads of the same tables: the command line's own run, in this process, against the
// simulator. Its tables go over one connection instead of one each, and it saves the same
// files, so it should take no longer than the reads one by one; "ratio" is the profile read's
// time over their sum, "goal" the bound.
#include "cli/cli.h"
#include "sim_fixture.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "timed_cli.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kaltrix;

constexpr int logo_table = 136;

struct setup {
    test::sim_fixture sim{sample_register()};
    test::temp_dir dir;

    static test::sim_fixture::options sample_register() {
        test::sim_fixture::options options;
        options.devices = {"REF"};
        options.sample = true;
        return options;
    }

    // The command line run in this process; the seconds it took.
    double run(std::vector<std::string> args) {
        const std::vector<std::string> link{
            "--server", "127.0.0.1", "--port", std::to_string(sim.port()), "--dev", "REF"};
        args.insert(args.begin(), link.begin(), link.end());
        return bench::timed_cli_run(args);
    }
};

void BM_ProfileRead(benchmark::State& state) {
    setup s;
    double singles_total = 0;
    double profile_total = 0;
    for (auto _ : state) {
        double singles = 0;
        for (const catalogue_entry& entry : catalogue_entries()) {
            const std::string file =
                (s.dir.path() / ("single" + std::to_string(entry.table_number))).string();
            singles += entry.table_number == logo_table
                           ? s.run({"logo-read", "--out", file})
                           : s.run({"read", std::to_string(entry.table_number), "--out", file});
        }
        const double profile =
            s.run({"profile-read", "--out", (s.dir.path() / "profile").string()});
        state.SetIterationTime(profile);
        singles_total += singles;
        profile_total += profile;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["single_reads_ms"] = singles_total / n * 1000;
    state.counters["profile_read_ms"] = profile_total / n * 1000;
    state.counters["ratio"] = profile_total / singles_total;
    state.counters["goal"] = 1.1;
}
BENCHMARK(BM_ProfileRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
