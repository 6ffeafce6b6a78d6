// kaltrix-relay-sim: a relay server with emulated registers for trying out and testing the
// client. Runs until SIGINT or SIGTERM.
#include "base/help_text.h"
#include "base/utf8_path.h"
#include "base/version.h"
#include "relay-sim/relay_server.h"
#include "relay-sim/sim_options.h"
#include "text/cp1251.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// The order below matters: signals are blocked before the server exists, registers and faults are
// in place before start(), and the port is printed only after it. Exit codes: 2 for a command line
// that does not parse, 1 for an exception while setting up or serving or for a profile that could
// not be saved, 0 otherwise.
int main(int argc, char** argv) {
    using namespace kaltrix::sim;
    command_line cl;
    try {
        cl = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kaltrix-relay-sim: %s\n%s", e.what(),
                     usage_text(kaltrix::help_width(STDERR_FILENO)).c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(usage_text(kaltrix::help_width(STDOUT_FILENO)).c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("kaltrix-relay-sim %s\n", kaltrix::version_number);
        return 0;
    }
    if (cl.devices.empty() && cl.profiles.empty()) {
        std::fputs("kaltrix-relay-sim: no --device given, every identifier will be refused\n",
                   stderr);
    }

    // The signals are taken by sigwait below; every thread started from here on blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // A signal that arrives while the registers are still being filled stays pending until sigwait
    // takes it, so an early stop still goes through server.stop() and the saving of profiles.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed would raise SIGPIPE, which by default ends the
    // process; ignored, the write fails with an error instead.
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
        // Profiles come after the plain devices, so an identifier given both ways ends up with the
        // profile's register: adding an identifier again replaces its register.
        for (const auto& [device, dir] : cl.profiles) {
            server.store().add_device_from_profile(device, kaltrix::path_of_utf8(dir));
        }
        // Without devices named as faulty the faults become the server's default; with some named,
        // only those get them.
        if (cl.faulty.empty()) {
            server.set_default_faults(cl.faults);
        }
        for (const std::string& device : cl.faulty) {
            server.set_faults(device, cl.faults);
        }
        // A thousand connections and more take as many descriptors.
        if (rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            // Raising the soft limit as far as the hard one needs no privilege. The result is not
            // checked: if it fails, the server runs with the limit it had.
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        server.start();
        std::printf("%d\n", server.port());
        // Standard output into a pipe is buffered in blocks, so without the flush a test waiting
        // for the port number would not see it while the server runs.
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
        int unsaved = 0;
        if (!cl.save_profiles.empty()) {
            const std::filesystem::path dir = kaltrix::path_of_utf8(cl.save_profiles);
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            for (const std::string& device : server.store().devices()) {
                const std::string name = kaltrix::cp1251_to_utf8(device);
                if (!server.store().save_profile(device, dir / kaltrix::path_of_utf8(name))) {
                    std::fprintf(stderr, "kaltrix-relay-sim: cannot save %s as a profile in %s\n",
                                 name.c_str(), cl.save_profiles.c_str());
                    // A failed profile is counted and the loop goes on, so the remaining registers
                    // still get saved before the exit code tells of the failure.
                    ++unsaved;
                }
            }
        }
        if (unsaved > 0) {
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kaltrix-relay-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
