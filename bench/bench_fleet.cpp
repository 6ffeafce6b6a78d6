// A job over 64 registers against one register's read: the command line's own run, in this
// process, against the simulator with every answer 20 ms late, reading 30 goods records from
// each register, 16 registers at once. Its wall time should stay within 1.5 x (64 / 16) x one
// register's read; "ratio" is the job's time over one register's, "goal" that bound.
//
// A job over 256 registers with no answer late, so that the simulator's own work is what
// counts: with --jobs 64 it should take no longer than with --jobs 8 ("ratio" the one time
// over the other, "goal" 1): more connections at once must not make the server slower.
#include "cli/cli.h"
#include "sim_fixture.h"
#include "temp_dir.h"
#include "text/cp1251.h"
#include "timed_cli.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kaltrix;

constexpr int registers = 64;
constexpr int jobs = 16;
constexpr int records = 30;
constexpr int answer_delay_ms = 20;

constexpr int large_fleet = 256;
constexpr int few_jobs = 8;
constexpr int many_jobs = 64;

std::string device_name(int n) {
    return "F" + std::to_string(100 + n);
}

test::sim_fixture::options fleet_registers(int count, int max_connections) {
    test::sim_fixture::options options;
    options.devices.clear();
    for (int n = 0; n < count; ++n) {
        options.devices.push_back(device_name(n));
    }
    options.max_connections = max_connections;
    return options;
}

struct setup {
    int count;
    test::sim_fixture sim;
    test::temp_dir dir;
    std::filesystem::path list = dir.path() / "registers.txt";

    explicit setup(int fleet = registers, int max_connections = 2 * jobs,
                   int delay_ms = answer_delay_ms)
        : count(fleet), sim(fleet_registers(fleet, max_connections)) {
        std::ofstream out(list);
        for (int n = 0; n < count; ++n) {
            const std::string device = device_name(n);
            out << device << '\n';
            for (int k = 1; k <= records; ++k) {
                const std::string r = std::to_string(k);
                sim.write_record(device, 0, k,
                                 {r, cp("Хлеб пшеничный ") + device + " " + r, "12.50", "1.000",
                                  "1", "2", "0", "0", "1", "482000000" + r});
            }
        }
        sim.set_default_faults({.answer_delay_ms = delay_ms});
    }

    // The command line run in this process; the seconds it took.
    double run(std::vector<std::string> args) {
        const std::vector<std::string> link{"--server", "127.0.0.1", "--port",
                                            std::to_string(sim.port())};
        args.insert(args.begin(), link.begin(), link.end());
        return bench::timed_cli_run(args);
    }
};

void BM_FleetRead64(benchmark::State& state) {
    setup s;
    const std::string to = std::to_string(records);
    double single_total = 0;
    double job_total = 0;
    for (auto _ : state) {
        const double single = s.run({"--dev", device_name(0), "read", "0", "--to", to, "--out",
                                     (s.dir.path() / "one.ART").string()});
        const double job =
            s.run({"--devices", s.list.string(), "--jobs", std::to_string(jobs), "read", "0",
                   "--to", to, "--out-dir", (s.dir.path() / "goods").string()});
        state.SetIterationTime(job);
        single_total += single;
        job_total += job;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["one_register_ms"] = single_total / n * 1000;
    state.counters["job_ms"] = job_total / n * 1000;
    state.counters["ratio"] = job_total / single_total;
    state.counters["goal"] = 1.5 * registers / jobs;
}
BENCHMARK(BM_FleetRead64)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_FleetRead256(benchmark::State& state) {
    // As many connections as the larger job takes: the server's limit is not what is measured.
    setup s(large_fleet, 2 * many_jobs, 0);
    const std::string to = std::to_string(records);
    const auto job = [&](int at_once) {
        return s.run({"--devices", s.list.string(), "--jobs", std::to_string(at_once), "read", "0",
                      "--to", to, "--out-dir", (s.dir.path() / "goods").string()});
    };
    double few_total = 0;
    double many_total = 0;
    for (auto _ : state) {
        const double few = job(few_jobs);
        const double many = job(many_jobs);
        state.SetIterationTime(many);
        few_total += few;
        many_total += many;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["jobs8_ms"] = few_total / n * 1000;
    state.counters["jobs64_ms"] = many_total / n * 1000;
    state.counters["ratio"] = many_total / few_total;
    state.counters["goal"] = 1;
}
BENCHMARK(BM_FleetRead256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
