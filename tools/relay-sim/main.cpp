// kaltrix-relay-sim: a relay server with emulated registers for trying out and testing the
// client. Runs until SIGINT or SIGTERM.
#include "relay-sim/relay_server.h"
#include "relay-sim/sim_options.h"
#include "base/version.h"
#include "text/cp1251.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace kaltrix::sim;
    command_line cl;
    try {
        cl = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kaltrix-relay-sim: %s\n%s", e.what(), usage_text());
        return 2;
    }
    if (cl.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("kaltrix-relay-sim %s\n", kaltrix::version_number);
        return 0;
    }
    if (cl.devices.empty()) {
        std::fputs("kaltrix-relay-sim: no --device given, every identifier will be refused\n",
                   stderr);
    }

    // The signals are taken by sigwait below; every thread started from here on blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        relay_server server(cl.server);
        if (!cl.trace.empty()) {
            if (const auto reason = server.trace().open(cl.trace)) {
                std::fprintf(stderr,
                             "kaltrix-relay-sim: cannot open the trace file %s (%s); serving "
                             "without a trace\n",
                             cl.trace.c_str(), reason->c_str());
            }
        }
        for (const std::string& device : cl.devices) {
            server.store().add_device(device, cl.sample);
        }
        if (cl.faulty.empty()) {
            server.set_default_faults(cl.faults);
        }
        for (const std::string& device : cl.faulty) {
            server.set_faults(device, cl.faults);
        }
        server.start();
        std::printf("%d\n", server.port());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kaltrix-relay-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
