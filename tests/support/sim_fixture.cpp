/*
 * Runs a relay server inside the test process and gives tests its records, its faults and the
 * requests it received. The constructor turns the options into server settings, adds the devices
 * and only then starts listening, so no client meets a store without them. Received writes are
 * narrowed in steps: all payloads, those starting with 'W', then the single records inside them.
 */
#include "sim_fixture.h"

#include "link/frame.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace kaltrix::test {

sim::server_options sim_fixture::server_options_of(const options& opts) {
    sim::server_options server;
    server.address = "127.0.0.1";
    // Port 0 makes the system choose a free port, so several fixtures can run at once; clients
    // must ask port() for the number.
    server.port = 0;
    server.max_connections = opts.max_connections;
    server.idle_timeout_s = opts.idle_timeout_s;
    server.verbose = opts.verbose;
    server.state_dir = opts.state_dir;
    // requests(), and through it write_frames() and write_records(), relies on the server keeping
    // its payloads.
    server.keep_requests = true;
    return server;
}

sim_fixture::sim_fixture() : sim_fixture(options{}) {}

sim_fixture::sim_fixture(options opts) : server_(server_options_of(opts)) {
    for (const std::string& device : opts.devices) {
        server_.store().add_device(device, opts.sample);
    }
    // With no devices in the options, device() is an empty string.
    device_ = opts.devices.empty() ? std::string() : opts.devices.front();
    // Binds before it returns: the port is live from here on.
    server_.start();
}

sim_fixture::~sim_fixture() {
    // Also runs after a test has called stop() itself, so stopping twice must stay harmless.
    server_.stop();
}

std::vector<std::string> sim_fixture::write_frames() const {
    std::vector<std::string> frames;
    // requests() returns a vector by value, so payloads can be moved out of it without changing
    // what a later call returns.
    for (std::string& payload : requests()) {
        if (!payload.empty() && payload[0] == 'W') {
            frames.push_back(std::move(payload));
        }
    }
    return frames;
}

std::vector<std::string> records_of(const std::string& payload) {
    std::vector<std::string> records;
    std::string_view rest = payload;
    while (!rest.empty()) {
        const record_scan scan = record_length(rest);
        records.emplace_back(rest.substr(0, scan.length));
        // Drops the record and, if present, its one-byte end mark. Two marked records of 10 bytes
        // take 11 each and leave nothing, so no empty third record appears; a last record without
        // a mark is still returned.
        rest.remove_prefix(std::min(rest.size(), scan.length + (scan.terminated ? 1 : 0)));
    }
    return records;
}

std::vector<std::string> sim_fixture::write_records() const {
    std::vector<std::string> records;
    for (const std::string& payload : write_frames()) {
        const std::vector<std::string> in_frame = records_of(payload);
        records.insert(records.end(), in_frame.begin(), in_frame.end());
    }
    return records;
}

void sim_fixture::set_faults(const std::string& device, const sim::fault_settings& faults) {
    server_.set_faults(device, faults);
}

void sim_fixture::set_default_faults(const sim::fault_settings& faults) {
    server_.set_default_faults(faults);
}

void sim_fixture::clear_faults(const std::string& device) {
    server_.clear_faults(device);
}

std::vector<std::string> sim_fixture::read_record(const std::string& device, int table,
                                                  int record) const {
    auto fields = server_.store().read_record(device, table, record);
    // The store answers with no fields for a record it cannot find; throwing makes a wrong number
    // in a test show up at once.
    if (!fields) {
        throw std::out_of_range("no record " + std::to_string(record) + " of table " +
                                std::to_string(table) + " for device " + device);
    }
    return std::move(*fields);
}

void sim_fixture::write_record(const std::string& device, int table, int record,
                               std::vector<std::string> fields) {
    if (!server_.store().write_record(device, table, record, std::move(fields))) {
        throw std::out_of_range("cannot store record " + std::to_string(record) + " of table " +
                                std::to_string(table) + " for device " + device);
    }
}

} // namespace kaltrix::test
