#pragma once
// The register simulator running in-process on a free loopback port, for every test that
// talks to a relay server. Construction returns once the server listens; destruction stops it
// and waits for its threads.
//
//     kaltrix::test::sim_fixture sim;                 // device "TEST1", empty registers
//     channel.open(sim.host(), sim.port());
//     sim.set_faults("TEST1", {.wrong_length = true});
//     sim.write_record("TEST1", 0, 1, {"101", kaltrix::cp("Хліб")});
#include <filesystem>
#include <string>
#include <vector>

#include "relay-sim/fault_settings.h"
#include "relay-sim/relay_server.h"

namespace kaltrix::test {

class sim_fixture {
public:
    static constexpr const char* default_device = "TEST1";

    struct options {
        std::vector<std::string> devices{default_device}; // code page 1251
        bool sample = false;                              // the sample data set
        std::filesystem::path state_dir;                  // empty: memory only
        bool verbose = false;
        int max_connections = sim::server_options{}.max_connections;
        int idle_timeout_s = 30; // 0: never
    };

    sim_fixture();
    explicit sim_fixture(options opts);
    ~sim_fixture();
    sim_fixture(const sim_fixture&) = delete;
    sim_fixture& operator=(const sim_fixture&) = delete;

    const char* host() const { return "127.0.0.1"; }
    int port() const { return server_.port(); }
    // The first device of the options.
    const std::string& device() const { return device_; }

    // Fault modes of one device, and of every device without settings of its own.
    void set_faults(const std::string& device, const sim::fault_settings& faults);
    void set_default_faults(const sim::fault_settings& faults);
    void clear_faults(const std::string& device);

    // A record's fields as the register answers them ("0" or "" for a field never written).
    // Throws std::out_of_range for an unknown device, table or record.
    std::vector<std::string> read_record(const std::string& device, int table, int record) const;
    // Stores a record as a write request would (missing fields read as never written).
    // Throws std::out_of_range for an unknown device, table or record.
    void write_record(const std::string& device, int table, int record,
                      std::vector<std::string> fields);

    // The payload of every frame the server received, in order.
    std::vector<std::string> requests() const { return server_.requests(); }
    // The write frames among them.
    std::vector<std::string> write_frames() const;
    // Every write record received ("W<table>;<record>;<fields>"), frame after frame.
    std::vector<std::string> write_records() const;

    // Stops the server early (clients then see it closing); the destructor does it otherwise.
    void stop() { server_.stop(); }

    sim::relay_server& server() { return server_; }

private:
    static sim::server_options server_options_of(const options& opts);

    sim::relay_server server_;
    std::string device_;
};

// The records of one write payload, split at their end marks.
std::vector<std::string> records_of(const std::string& payload);

} // namespace kaltrix::test
