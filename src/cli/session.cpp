/*
 * Turns a command's options into link settings and carries one prepared command through a session
 * with one register. run_on_register leads the way: link_options_of merges the command line with
 * the settings file, the preparer and the save target are checked while nothing is connected, and
 * only then is a session built and handed to the command's run. The session stacks a tracing
 * channel over a noting channel over the TCP socket. The text of a failed open travels back
 * through a string shared with the noting channel, and connect_register prints it.
 */
#include "cli/session.h"
#include "cli/texts.h"

#include "app/settings.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "editor/string_grid.h"
#include "editor/table_file_ops.h"
#include "editor/table_file_text.h"
#include "link/connection.h"
#include "link/link_text.h"
#include "link/tcp_channel.h"
#include "link/tracing_channel.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <filesystem>
#include <memory>

namespace kaltrix::cli {

namespace {

// Read once at the end of run_on_register; while it is false, a session frees its tables and grid
// in the ordinary way.
bool process_ends_after_command = false;

// What keep_memory_until_exit leaves to the end of the process, reachable through here so
// that no leak checker reports it.
struct kept_memory {
    // Non-null also means that a session has already been kept, which keep_memory_until_exit tests
    // first.
    catalogue* tables = nullptr;
    string_grid* grid = nullptr;
};
kept_memory kept;

// The platform of the connect sequence: the command line's, less the message that reports
// the connection made, which only --verbose asks for.
class connect_platform final : public platform {
public:
    explicit connect_platform(platform& ui) : ui_(ui) {}

    void show_message(const std::string& text) override {
        // The message is recognised by its whole text, so the comparison must use the same
        // link_text constant that the connect sequence shows; every other message passes through.
        if (text != cp(link_text::connected)) {
            ui_.show_message(text);
        }
    }
    void message_box(const std::string& text, const std::string& caption) override {
        ui_.message_box(text, caption);
    }
    void process_messages() override { ui_.process_messages(); }
    void pause(int ms) override { ui_.pause(ms); }

private:
    platform& ui_;
};

// The socket, noting why an open failed: the window's message names no host, port or reason.
class noting_channel final : public channel {
public:
    // Takes ownership of the inner channel but shares the failure string, so the reason can be
    // read without reaching through the channels.
    noting_channel(std::unique_ptr<channel> inner, std::shared_ptr<std::string> failure)
        : inner_(std::move(inner)), failure_(std::move(failure)) {}

    void open(const std::string& host, int port) override {
        // Cleared before each attempt, so a reason left by an earlier failure is not reported for
        // this one.
        failure_->clear();
        try {
            inner_->open(host, port);
        } catch (const link_error& e) {
            *failure_ = e.what();
            // Passed on unchanged: the caller still handles the link_error, and noting the reason
            // alters nothing in the control flow.
            throw;
        }
    }
    void close() override { inner_->close(); }
    bool is_open() const override { return inner_->is_open(); }
    bool is_connected() const override { return inner_->is_connected(); }
    void write(std::string_view bytes) override { inner_->write(bytes); }
    bool wait_for_data(int ms) override { return inner_->wait_for_data(ms); }
    std::string read(std::size_t max) override { return inner_->read(max); }

private:
    std::unique_ptr<channel> inner_;
    std::shared_ptr<std::string> failure_;
};

} // namespace

// Only an absent option gives the fallback; text that is not a number is a usage_error naming the
// option. The range is left to the caller, as the port and read-ahead checks do.
std::int32_t number_option(const invocation& call, std::string_view name, std::int32_t fallback) {
    const auto it = call.options.find(name);
    if (it == call.options.end()) {
        return fallback;
    }
    try {
        return to_int(it->second);
    } catch (const conversion_error&) {
        throw usage_error(tr("--{1} needs a whole number, not '{2}'", {name, it->second}));
    }
}

// Each value is taken from its option first, then from the settings file; the port falls back to
// relay_port last. Option text arrives as UTF-8 and is converted to code page 1251, the encoding
// the stored values already have. Throws usage_error for a wrong option and error for a wrong
// stored value.
link_options link_options_of(const invocation& call) {
    link_options link;
    const auto server = call.options.find("server");
    const auto identifier = call.options.find("dev");
    std::optional<int> stored_port;
    std::filesystem::path settings_file;
    if (server == call.options.end() || identifier == call.options.end() ||
        !call.options.contains("port")) {
        // The file the main window would use, found by the same rules; a missing one is made
        // with its defaults as the window makes it, and read at once.
        const auto config = call.options.find("config");
        settings_file =
            find_settings_file(
                settings_search_here(config != call.options.end() ? config->second : std::string()))
                .file;
        std::error_code ec;
        if (!settings_file.empty() && !std::filesystem::exists(settings_file, ec)) {
            // Called only for its effect of making the file, so the result is dropped; the test
            // that follows finds out whether the file now exists.
            load_settings(settings_file);
        }
        if (!settings_file.empty() && std::filesystem::is_regular_file(settings_file, ec)) {
            const connection_settings stored = load_settings(settings_file);
            link.server = stored.address;
            link.identifier = stored.identifier;
            stored_port = load_link_settings(settings_file, relay_port).port;
        } else if (!settings_file.empty()) {
            // Not fatal here: the message travels in the link options, and run_on_register shows
            // it before the command's own checks.
            link.settings_message = settings_not_writable_message(settings_file);
        }
    }
    if (server != call.options.end()) {
        link.server = utf8_to_cp1251(server->second);
    }
    if (identifier != call.options.end()) {
        link.identifier = utf8_to_cp1251(identifier->second);
    }
    // Refused before connecting: the nine bytes that would go out name another register.
    if (const std::string refusal = identifier_refusal(link.identifier); !refusal.empty()) {
        if (identifier != call.options.end()) {
            throw usage_error("--dev '" + identifier->second + "': " + cp1251_to_utf8(refusal));
        }
        // The project's errors carry code page 1251, as the file does.
        throw error(std::string(settings_file_name) + ": ID_DEV '" + link.identifier +
                    "': " + refusal);
    }
    link.verbose = call.options.contains(verbose_flag);
    link.quiet = call.options.contains(quiet_flag);
    if (link.verbose && link.quiet) {
        throw usage_error(tr("--quiet and --verbose do not go together"));
    }
    link.waits = call.waits;
    if (!call.options.contains("port") && stored_port) {
        // Tested apart from the range check below so that the message names the settings file and
        // its key, since no --port was given.
        if (*stored_port == 0) {
            throw error(utf8_to_cp1251(utf8_of(settings_file.filename())) +
                        ": Port of [Communication] needs a port number from 1 to 65535");
        }
        link.port = *stored_port;
    } else {
        link.port = number_option(call, "port", relay_port);
    }
    if (link.port < 1 || link.port > 65535) {
        throw usage_error(tr("--port needs a port number from 1 to 65535"));
    }
    if (const auto trace = call.options.find("trace"); trace != call.options.end()) {
        link.trace = path_of_utf8(trace->second);
    }
    if (call.options.contains("read-ahead")) {
        link.read_ahead = number_option(call, "read-ahead", 1);
        if (link.read_ahead < 1 || link.read_ahead > read_ahead_limit) {
            throw usage_error(tr("--read-ahead needs a number of requests from 1 to {1}",
                                 {std::to_string(read_ahead_limit)}));
        }
    } else {
        // Still empty when --server, --dev and --port were all given, because the search above was
        // then skipped.
        if (settings_file.empty()) {
            const auto config = call.options.find("config");
            settings_file = find_settings_file(settings_search_here(config != call.options.end()
                                                                        ? config->second
                                                                        : std::string()))
                                .file;
        }
        link.read_ahead = load_transfer_settings(settings_file).read_ahead;
    }
    return link;
}

// Members are initialised in the order the class declares them, so open_failure_ must come before
// state, which copies it into the noting channel, and state before traced_. The static_cast holds
// only while the tracing channel is the outermost one; another wrapper around it would make the
// cast undefined.
session::session(std::ostream& err, const link_options& link)
    : state(std::make_unique<tracing_channel>(
          std::make_unique<noting_channel>(std::make_unique<tcp_channel>(), open_failure_),
          trace_)),
      meter(err, redraws_in_place(err) && !link.quiet), ui(err, meter), window(meter),
      display(link.server, link.identifier), ctx{state.transfer, *state.socket, ui, window,
                                                 display},
      err_(err), traced_(static_cast<tracing_channel*>(state.socket.get())), server_(link.server),
      port_(link.port), verbose_(link.verbose), connect_timing_(link.waits.connect) {
    state.port = link.port;
    ctx.waits = link.waits.transfer;
    // Nothing is shown between two answers here, and a stop ends the command.
    ctx.request_ahead = true;
    ctx.read_ahead = link.read_ahead;
    // This callback and on_interrupt capture this, so the session must stay at its address for as
    // long as they can be called.
    ctx.note = [this](const std::string& what) {
        traced_->note(what);
        if (verbose_) {
            meter.clear_line();
            err_ << "kaltrix-cli: " << what << '\n';
            err_.flush();
        }
    };
    // A trace that cannot be opened is reported, and the session carries on without it.
    if (!link.trace.empty()) {
        if (const std::optional<std::string> reason = trace_->open(link.trace)) {
            ui.show_message(trace_open_failure(file_name_text(link.trace), *reason));
        }
    }
    install_interrupt_handler();
    // Ctrl-C is "Отмена" while connecting and "Стоп" while a transfer runs.
    ui.on_interrupt = [this] {
        display.set_cancel_tag(1);
        request_stop(state.transfer.buffer);
    };
}

// May be called repeatedly: a connection that is still up is reused, and one that has dropped goes
// through the connect sequence again.
bool session::connect_register() {
    if (connected_ && state.socket->is_open() && state.socket->is_connected()) {
        return true;
    }
    connect_platform quiet(ui);
    const connect_result result =
        connect_sequence(*state.socket, display, verbose_ ? static_cast<platform&>(ui) : quiet,
                         port_, connect_timing_);
    if (result == connect_result::cannot_open) {
        // The socket's words end with the system's reason (strerror's or getaddrinfo's, in
        // the locale's language and encoding already); the host and port are named here.
        std::string reason = *open_failure_;
        // Keeps what follows the last ": ". For "a: b: timed out" rfind gives 4, so 6 characters
        // go and "timed out" remains; text without a separator stays whole.
        if (const std::size_t colon = reason.rfind(": "); colon != std::string::npos) {
            reason.erase(0, colon + 2);
        }
        meter.clear_line();
        err_ << "kaltrix-cli: "
             << tr("cannot connect to {1}:{2}: {3}",
                   {to_terminal(server_), std::to_string(port_), reason})
             << '\n';
    }
    // Stored after every attempt, so a failed reconnect also resets the flag.
    connected_ = result == connect_result::connected;
    return connected_;
}

bool session::interrupted() const {
    return interrupt_requested() || window.closed();
}

// Returns exit_failed when a check refuses, otherwise the status of the run. Exceptions from the
// options or the preparer pass to the caller.
int run_on_register(const invocation& call, std::ostream& out, std::ostream& err,
                    register_preparer prepare, const std::filesystem::path* save_to) {
    const link_options link = link_options_of(call);
    // The checks come before the session, which opens the trace: a refused command traces
    // nothing.
    progress_meter no_meter(err, false);
    // The session's own console does not exist yet, so the checks get one with a meter that is
    // switched off.
    console_platform checks(err, no_meter);
    if (!link.settings_message.empty()) {
        checks.show_message(link.settings_message);
    }
    const std::optional<register_command> command = prepare(call, checks);
    if (!command) {
        return exit_failed;
    }
    // A read that could not be saved would read for nothing. The file is not created or
    // touched before the read succeeded.
    if (save_to != nullptr) {
        // A null save_to means the read goes to out, which leaves no file to test.
        if (const file_status writable = file_replaceable(*save_to); !writable) {
            checks.show_message(cp(table_file_text::cannot_open_file) + file_name_text(*save_to) +
                                reason_text(writable.reason));
            return exit_failed;
        }
    }
    session s(err, link);
    const int status = command->run(s, out, save_to).status;
    // Has to follow the run, since it empties the session's tables and grid, and precede the
    // return, where s is destroyed.
    if (process_ends_after_command) {
        s.keep_memory_until_exit();
    }
    return status;
}

void set_process_ends_after_command(bool ends) {
    process_ends_after_command = ends;
}

// Moves the catalogue and the grid into heap objects that are not deleted, so the session's
// destructor finds only emptied ones to free. Only the first session is kept; later calls return
// at once and free normally.
void session::keep_memory_until_exit() {
    if (kept.tables != nullptr) {
        return;
    }
    // Both pointers are reset before the move, so neither stays set once state.tables has been
    // moved from.
    state.current_table = nullptr;
    ctx.current_table = nullptr;
    kept.tables = new catalogue(std::move(state.tables));
    window.edit_grid([](string_grid& grid) {
        kept.grid = new string_grid(std::move(grid));
        // A moved-from grid may be in an unspecified state, so the window is given a fresh empty
        // one for its remaining life.
        grid = string_grid();
    });
}

} // namespace kaltrix::cli
