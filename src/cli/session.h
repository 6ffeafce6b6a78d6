#pragma once
// One connection to a register as the command line makes it: the program's shared state with
// the command line's platform and headless windows, connected by the main window's own
// connect sequence.
#include "app/client_state.h"
#include "cli/console.h"
#include "cli/invocation.h"
#include "cli/register_command.h"
#include "link/headless_link_display.h"
#include "link/trace.h"
#include "transfer/transfer_control.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace kaltrix {
class tracing_channel;
}

namespace kaltrix::cli {

// The relay server, the device identifier (both code page 1251, as Edit88 and Edit89 hold
// them) and the port. Options given on the command line (UTF-8) win; a value not given comes
// from the settings file the main window would use (--config FILE, KALTRIX_CONFIG, a
// Kaltrix.ini of the current folder, else $XDG_CONFIG_HOME/kaltrix/Kaltrix.ini), made with its
// defaults when missing, and read as the main window reads it at activation. --quiet and
// --verbose together are a usage_error.
struct link_options {
    std::string server;
    std::string identifier;
    int port = relay_port;       // --port, else Port of Kaltrix.ini, else 34949
    bool verbose = false;        // --verbose: the connection's "Успешно!" too
    bool quiet = false;          // --quiet: no progress bar, only failures
    std::filesystem::path trace; // --trace: empty for none
    timings waits{};             // the invocation's
    int read_ahead = 1;          // --read-ahead, else ReadAhead of Kaltrix.ini, else 1
    // A settings file that could not be made: told once on stderr (code page 1251), and the
    // command goes on without it.
    std::string settings_message;
};
link_options link_options_of(const invocation& call);

// A whole number option; fallback when it was not given; usage_error when it is no number.
std::int32_t number_option(const invocation& call, std::string_view name, std::int32_t fallback);

class session {
    // First, so that the channel of `state` can share it.
    std::shared_ptr<trace_file> trace_ = std::make_shared<trace_file>();
    // Why the socket last failed to open (code page 1251), for the line after the window's
    // "cannot connect" message; shared with the channel that notes it.
    std::shared_ptr<std::string> open_failure_ = std::make_shared<std::string>();

public:
    // With link.trace, the frames go into that file; one that cannot be opened is told on
    // stderr and the work goes on without a trace.
    session(std::ostream& err, const link_options& link);
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // "Подключить": true once the register answered "Ready". Every failure is told on stderr;
    // the success, "Успешно!", only with --verbose, so that a table transfer that succeeds
    // says nothing. Once connected, true at once while the link holds: the transfers of one
    // command (a profile's tables) go over one connection.
    bool connect_register();
    // The transfer was cut short: Ctrl-C, or the connection lost (the grid window closed).
    bool interrupted() const;
    // For a process that ends with this session: its tables and grid are left to the end
    // of the process, still reachable, instead of being freed row by row first (for 14000
    // rows, a twentieth of a table read's time). At most once per process.
    void keep_memory_until_exit();
    // Where the session's messages go.
    std::ostream& err() const { return err_; }

    client_state state;
    progress_meter meter;
    console_platform ui;
    console_grid_view window;
    headless_link_display display;
    transfer_context ctx;

private:
    std::ostream& err_;
    tracing_channel* traced_; // state.socket
    std::string server_;
    int port_;
    bool verbose_;
    bool connected_ = false;
    connection_timing connect_timing_;
};

// A command on the one register of the link options: prepared (its refusals shown on err),
// then, when save_to names a file, refused unless that file can be replaced, and only then
// connected and run. The command's exit status.
int run_on_register(const invocation& call, std::ostream& out, std::ostream& err,
                    register_preparer prepare, const std::filesystem::path* save_to = nullptr);

// Whether run_on_register's session keeps its memory until the process ends: only for the
// program itself, whose process ends once the command has run (never in a test that runs
// commands in its own process).
void set_process_ends_after_command(bool ends);

} // namespace kaltrix::cli
