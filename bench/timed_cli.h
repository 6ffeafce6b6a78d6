#pragma once
// The command line run in the benchmark's own process, timed; a failure ends the benchmark
// with what the command line said.
#include "cli/cli.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kaltrix::bench {

// The seconds `kaltrix-cli args` took.
inline double timed_cli_run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    const int status = cli::run(args, out, err);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != cli::exit_ok) {
        throw std::runtime_error("kaltrix-cli failed: " + err.str());
    }
    return seconds;
}

} // namespace kaltrix::bench
