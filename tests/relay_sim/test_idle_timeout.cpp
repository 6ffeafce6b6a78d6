// The simulator closes a client that sends nothing for its idle timeout, whatever that client
// did before, and takes clients waiting beyond --max-connections once others have gone.
#include "raw_client.h"
#include "sim_fixture.h"

#include "connect_rig.h"
#include "link/connection.h"
#include "link/frame.h"
#include "link/headless_link_display.h"
#include "link/tcp_channel.h"
#include "recording_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kaltrix::test {
namespace {

using namespace std::string_literals;

// The idle timeout is 1 s; "closed within 10 s" leaves room for a loaded machine.
constexpr int closed_within_ms = 10000;

sim_fixture::options with_idle_timeout(int seconds, int max_connections = 32) {
    sim_fixture::options opts;
    opts.devices = {"TEST1", "QUIET"};
    opts.idle_timeout_s = seconds;
    opts.max_connections = max_connections;
    return opts;
}

TEST(relay_sim_idle_timeout, closes_a_client_that_sends_nothing_whatever_it_did_before) {
    sim_fixture sim(with_idle_timeout(1));
    sim.set_faults("QUIET", {.silent = true});
    struct case_t {
        const char* what;
        std::function<void(raw_client&)> before;
    };
    const std::vector<case_t> cases{
        {"nothing at all", [](raw_client&) {}},
        {"part of its identifier", [](raw_client& c) { c.send("TES"); }},
        {"its identifier, answered",
         [](raw_client& c) { EXPECT_EQ(c.handshake("TEST1"), "Ready"); }},
        {"a request, answered",
         [](raw_client& c) {
             EXPECT_EQ(c.handshake("TEST1"), "Ready");
             EXPECT_EQ(c.exchange("R10;1;0;"), raw_frame("10;1;;\x80"));
         }},
        {"half a frame",
         [](raw_client& c) {
             EXPECT_EQ(c.handshake("TEST1"), "Ready");
             c.send(raw_frame("R10;1;0;").substr(0, 5));
         }},
        {"its identifier to a register that never answers",
         [](raw_client& c) { c.send("QUIET\0\0\0\0"s); }},
    };
    // All at once, so that the timeouts run side by side.
    std::vector<std::unique_ptr<raw_client>> clients;
    for (const case_t& c : cases) {
        clients.push_back(std::make_unique<raw_client>(sim.port()));
        c.before(*clients.back());
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(clients[i]->wait_closed(closed_within_ms)) << cases[i].what;
    }
    EXPECT_EQ(sim.server().connections_taken(), cases.size());
}

// Each request starts the timeout afresh: a client that talks more often than every 2 s is
// served for as long as it talks.
TEST(relay_sim_idle_timeout, a_client_that_keeps_talking_stays) {
    sim_fixture sim(with_idle_timeout(2));
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    // 15 requests 200 ms apart: 3 s in all, longer than the timeout.
    for (int k = 1; k <= 15; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(c.exchange("R10;1;0;"), raw_frame("10;1;;\x80")) << "request " << k;
    }
    EXPECT_FALSE(c.closed());
    EXPECT_TRUE(c.wait_closed(closed_within_ms));
}

TEST(relay_sim_idle_timeout, zero_keeps_an_idle_client) {
    sim_fixture sim(with_idle_timeout(0));
    raw_client c(sim.port());
    ASSERT_EQ(c.handshake("TEST1"), "Ready");
    // Longer than the shortest timeout there is.
    EXPECT_EQ(c.read_some(1500), "");
    EXPECT_FALSE(c.closed());
    EXPECT_EQ(c.exchange("R10;1;0;"), raw_frame("10;1;;\x80"));
}

// Idle clients that fill every place and the backlog behind it go in turn; a real client
// that comes after them connects through the connect sequence and reads.
TEST(relay_sim_idle_timeout, idle_clients_beyond_the_limit_give_way_to_a_real_one) {
    sim_fixture sim(with_idle_timeout(1, 4));
    std::vector<std::unique_ptr<raw_client>> idle;
    for (int k = 0; k < 12; ++k) {
        idle.push_back(std::make_unique<raw_client>(sim.port()));
    }
    tcp_channel socket;
    headless_link_display display("127.0.0.1", "TEST1");
    recording_platform ui;
    connect_to(sim, socket, display, ui);
    socket.write(build_frame(read_request_payload(10, 1, 0)));
    std::string answer;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(closed_within_ms);
    const auto whole = [&answer] {
        return answer.size() >= 3 &&
               answer.size() >= static_cast<std::size_t>(decode_length(answer));
    };
    while (!whole() && std::chrono::steady_clock::now() < deadline) {
        if (socket.wait_for_data(100)) {
            const std::string part = socket.read(1600);
            if (part.empty()) {
                break;
            }
            answer += part;
        }
    }
    EXPECT_EQ(answer, build_frame("10;1;;\x80"));
    for (std::size_t k = 0; k < idle.size(); ++k) {
        EXPECT_TRUE(idle[k]->wait_closed(closed_within_ms)) << "idle client " << k;
    }
    EXPECT_EQ(sim.server().connections_taken(), idle.size() + 1);
}

} // namespace
} // namespace kaltrix::test
