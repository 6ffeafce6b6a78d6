#pragma once
// The command line of kaltrix-relay-sim.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "relay-sim/fault_settings.h"
#include "relay-sim/relay_server.h"

namespace kaltrix::sim {

struct command_line {
    server_options server;
    std::vector<std::string> devices; // code page 1251, as a client sends them
    bool sample = false;
    fault_settings faults;           // for every device, or only for those of `faulty`
    std::vector<std::string> faulty; // --faulty ID, code page 1251; empty: every device
    bool help = false;
    bool version = false; // --version: the name and version, nothing served
    std::string trace;    // --trace FILE, empty for none
    // --profile ID=DIR: registers started from profile folders (identifier code page 1251,
    // folder UTF-8), besides those of --device.
    std::vector<std::pair<std::string, std::string>> profiles;
    std::string save_profiles; // --save-profiles DIR: DIR/<ID> for each register at the end
};

// Throws std::invalid_argument with a message naming the offending argument.
command_line parse_command_line(const std::vector<std::string>& args);

// The usage text, wrapped to width columns.
std::string usage_text(std::size_t width);

} // namespace kaltrix::sim
