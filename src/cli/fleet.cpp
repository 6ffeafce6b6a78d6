/*
 * Runs one command over a list of registers on several threads and collects a result for each.
 * run_fleet checks the options, parses the list, prepares the command once and tests the output
 * files, all before the first session is made, then hands the entries to a fleet_job. Its workers
 * take indexes from a shared queue, run the command in a session of their own with the mutex
 * released, and put an entry back at the end while it may be retried. One mutex guards the queue,
 * the counts, the console and the report. The calling thread redraws the job line meanwhile, then
 * ends whatever Ctrl-C left and prints the summary.
 */
#include "cli/fleet.h"

#include "app/register_profile.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "cli/console.h"
#include "cli/session.h"
#include "cli/texts.h"
#include "editor/table_csv.h"
#include "editor/table_file_ops.h"
#include "editor/table_file_text.h"
#include "link/connection.h"
#include "text/cp1251.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>
#include <utility>

namespace kaltrix::cli {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// No '\n' here: parse_register_list has already split on it.
constexpr std::string_view blanks = " \t\r\v\f";

// The result points into the caller's bytes and lives no longer than they do. For "\t DEMO1 " the
// first kept index is 2 and the last 6, so 6 - 2 + 1 = 5 characters remain; text of blanks alone
// gives an empty view.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Cyrillic letters of code page 1251 lie above 0x7F; as a signed char they would be
        // negative and pass for control characters.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// FILE's trace for one register: its name before FILE's extension ("frames-DEMO1.txt").
fs::path trace_path(const fs::path& trace, const std::string& name) {
    fs::path file = trace.stem();
    // The name goes between stem and extension, so a trace file without an extension simply ends
    // in "-DEMO1".
    file += path_of_utf8("-" + name);
    file += trace.extension();
    return trace.parent_path() / file;
}

// The seconds of the report and the lines of stderr: two decimals.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// "1:05": minutes and seconds of the job line.
std::string clock_text(double seconds) {
    // Rounded before it is split, so 59.6 seconds become 60 and show as "1:00", not "0:60".
    const long long whole = std::llround(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// Hands every line written to it (without its line end) on as soon as it is whole: a
// session's stderr, whose lines go out under the register's name.
class line_buffer final : public std::streambuf {
public:
    explicit line_buffer(std::function<void(const std::string&)> on_line)
        : on_line_(std::move(on_line)) {}

    // A last line that did not end.
    void finish() {
        if (!pending_.empty()) {
            emit();
        }
    }

protected:
    // No put area is ever set, so a single character written to the stream arrives here at once.
    // An eof argument carries no character and must not be reported as a failure.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        put(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i) {
            put(text[i]);
        }
        return count;
    }

private:
    // An empty line is handed on too; only the line end itself is dropped.
    void put(char c) {
        if (c == '\n') {
            emit();
        } else {
            pending_ += c;
        }
    }
    void emit() {
        if (!pending_.empty() && pending_.back() == '\r') {
            pending_.pop_back();
        }
        on_line_(pending_);
        pending_.clear();
    }

    std::function<void(const std::string&)> on_line_;
    std::string pending_;
};

// The report: its header at once, then a line a register as each ends, each handed to the
// system at once, so that a job cut short leaves the lines of what it did.
class report_file {
public:
    bool create(const fs::path& path) {
        // Cleared so that a reason left by some earlier call is not taken for the cause of this
        // failure.
        errno = 0;
        stream_.open(path, std::ios::binary | std::ios::trunc);
        add_line({"device", "status", "records", "seconds", "message"});
        return good();
    }
    bool created() const { return stream_.is_open(); }
    // The stream's error state is never cleared, so after one failed write the later lines are not
    // written either and good() stays false until run() asks at the end.
    void add_line(const std::vector<std::string>& fields) {
        if (!stream_.is_open()) {
            note_failure();
            return;
        }
        errno = 0;
        stream_ << format_csv_record(fields);
        stream_.flush();
        note_failure();
    }
    bool good() const { return stream_.good(); }
    // Why the report first failed, as " (reason)", or "" when the system named none.
    std::string reason() const { return reason_.empty() ? std::string() : " (" + reason_ + ")"; }

private:
    // The stream keeps no reason; errno of the write that failed (a full disk) is it.
    void note_failure() {
        // Only the first reason is kept: later failures merely follow from the stream's error
        // state.
        if (!stream_.good() && reason_.empty() && errno != 0) {
            reason_ = std::strerror(errno);
        }
    }

    std::ofstream stream_;
    std::string reason_;
};

// One register of the job as far as it went.
struct register_entry {
    // An entry goes from waiting to running, then back to waiting for a retry or on to ended,
    // which is final. One still waiting when the workers are gone was left by Ctrl-C.
    enum class stage { waiting, running, ended };

    listed_register listed;
    // Points into run_fleet's vector of paths, which must neither grow nor go away while the job
    // runs.
    const fs::path* file = nullptr; // where a read saves; nullptr for a command that saves none
    stage now = stage::waiting;
    int tries = 0;
    double seconds = 0; // of every try
    register_result result;
    bool interrupted = false; // Ctrl-C came while its last try ran
    // The messages of its last try: the first, the last and how many.
    std::string first_message;
    // --quiet: the lines of its last try, shown only once it failed.
    std::vector<std::string> held_lines;
    std::string last_message;
    int messages = 0;
};

// An index is either in the queue or held by one worker, so no two threads try the same register
// at once. The vector of entries keeps its size after construction, which lets a worker hold a
// reference to its entry while the mutex is free.
class fleet_job {
public:
    struct settings {
        // The workers share this one object, so its run has to bear calls from several threads at
        // the same time.
        const register_command& command;
        link_options link;
        int jobs;
        int retries;
        report_file* report;
        std::ostream& out;
        std::ostream& err;
    };

    // terminal_ is computed from settings_, not from the moved-from s, and relies on settings_
    // being declared before it. With --quiet it is false, which turns the job line off altogether.
    fleet_job(settings s, std::vector<register_entry> entries)
        : settings_(std::move(s)), entries_(std::move(entries)),
          terminal_(redraws_in_place(settings_.err) && !settings_.link.quiet) {}

    int run();

private:
    void work();
    void try_register(register_entry& entry);
    // With mutex_ held, from here on.
    void end_register(register_entry& entry);
    void register_line(register_entry& entry, const std::string& line);
    std::string report_message(const register_entry& entry) const;
    void draw_job_line();
    void clear_job_line();
    void print_summary();
    // A whole line of the job's on stderr, in the terminal's encoding there.
    void say(const std::string& utf8);

    settings settings_;
    std::vector<register_entry> entries_;
    const bool terminal_;
    clock::time_point started_ = clock::now();

    std::mutex mutex_; // everything below, the console, out and the report
    std::condition_variable workers_done_;
    std::deque<std::size_t> queue_;
    int running_ = 0;
    int ok_ = 0;
    int failed_ = 0;
    int workers_left_ = 0;
    bool line_drawn_ = false;
};

int fleet_job::run() {
    install_interrupt_handler();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        queue_.push_back(i);
    }
    // No more threads than registers: 8 jobs over 3 registers start 3.
    const auto threads = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(settings_.jobs, 1)), entries_.size());
    std::vector<std::thread> pool;
    {
        const std::lock_guard lock(mutex_);
        // Set before the first thread starts. A quick worker could otherwise count itself out
        // first, and this assignment would then restore a count that never reaches zero.
        workers_left_ = static_cast<int>(threads);
        draw_job_line();
    }
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            pool.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the job goes on with those it has.
            const std::lock_guard lock(mutex_);
            // Threads 0 to i - 1 are running and the rest will never come. With 8 wanted and a
            // failure at i = 5, 3 are taken off and 5 are waited for.
            workers_left_ -= static_cast<int>(threads - i);
            break;
        }
    }
    if (pool.empty()) {
        {
            const std::lock_guard lock(mutex_);
            // With no thread at all the count has dropped to zero; work() takes one off as it
            // leaves, so the calling thread has to be counted as a worker first.
            workers_left_ = 1;
        }
        work();
    }
    {
        std::unique_lock lock(mutex_);
        while (workers_left_ > 0) {
            // The timeout keeps the elapsed time moving while no register ends. Whether the wait
            // ended by notice, by timeout or for no reason does not matter, since the loop tests
            // the count itself.
            workers_done_.wait_for(lock, std::chrono::milliseconds(200));
            draw_job_line();
        }
    }
    for (std::thread& worker : pool) {
        // A zero count means the work is done, not that the threads have been joined; destroying a
        // joinable std::thread would end the program.
        worker.join();
    }
    const std::lock_guard lock(mutex_);
    // What a Ctrl-C left undone: registers never tried, and failed ones waiting to be tried
    // again.
    for (register_entry& entry : entries_) {
        // Without Ctrl-C nothing is found here: a worker that puts an entry back goes round its
        // own loop again and can take it itself.
        if (entry.now != register_entry::stage::ended) {
            entry.interrupted = true;
            end_register(entry);
        }
    }
    print_summary();
    // An incomplete report fails the job even when every register succeeded, and is told even with
    // --quiet.
    if (settings_.report != nullptr && !settings_.report->good()) {
        say(tr("the report could not be written whole") + settings_.report->reason());
        return exit_failed;
    }
    return failed_ == 0 ? exit_ok : exit_failed;
}

// Holds the mutex throughout, except while a register is being tried. Ctrl-C is looked at between
// registers, so a worker takes no new one after it.
void fleet_job::work() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty() && !interrupt_requested()) {
        // Refers to the entry, not to the queue's element, so it stays valid after pop_front.
        register_entry& entry = entries_[queue_.front()];
        const std::size_t index = queue_.front();
        queue_.pop_front();
        entry.now = register_entry::stage::running;
        // Counted before the try, so that the first try is number 1 when it is compared with the
        // retries allowed.
        ++entry.tries;
        ++running_;
        draw_job_line();
        // Released for the whole try: this is what lets registers run side by side.
        lock.unlock();
        try_register(entry);
        lock.lock();
        --running_;
        // Tried again behind the others: a register whose comparison ran would only give
        // the same result.
        if (entry.result.status != exit_ok && entry.result.retryable &&
            entry.tries <= settings_.retries && !interrupt_requested()) {
            // With 2 retries allowed, the entry comes back after tries 1 and 2 and is ended after
            // try 3. There is no delay: with nothing else queued, it is tried again straight away.
            entry.now = register_entry::stage::waiting;
            queue_.push_back(index);
        } else {
            end_register(entry);
        }
        draw_job_line();
    }
    --workers_left_;
    workers_done_.notify_all();
}

// Must be called without the mutex, which it takes itself for short stretches and which cannot be
// locked twice by one thread.
void fleet_job::try_register(register_entry& entry) {
    {
        // Messages and held lines belong to the last try only, so they start afresh; the seconds
        // are left alone because they add up over the tries.
        const std::lock_guard lock(mutex_);
        entry.first_message.clear();
        entry.last_message.clear();
        entry.messages = 0;
        entry.held_lines.clear();
    }
    // Each whole line written to err calls register_line, which locks the mutex. Nothing in this
    // method may therefore write to err while holding it.
    line_buffer lines([this, &entry](const std::string& line) { register_line(entry, line); });
    std::ostream err(&lines);
    std::ostringstream out;
    // A copy for this try, since the identifier and the trace file differ from register to
    // register while the settings are shared.
    link_options link = settings_.link;
    link.identifier = entry.listed.identifier;
    if (!link.trace.empty()) {
        link.trace = trace_path(link.trace, entry.listed.name);
    }
    const clock::time_point start = clock::now();
    register_result result;
    // A failure that no operation expects ends this register, named, not the whole job.
    try {
        // Lives only inside the try block, so it is gone before the last unfinished line is handed
        // on and before the time is taken.
        session s(err, link);
        result = settings_.command.run(s, out, entry.file);
    } catch (const error& e) {
        // Caught apart from the other exceptions because its text goes through to_terminal, while
        // theirs is written as it stands.
        result = {};
        err << "kaltrix-cli: " << to_terminal(e.what()) << '\n';
    } catch (const std::exception& e) {
        result = {};
        err << "kaltrix-cli: " << e.what() << '\n';
    }
    err.flush();
    // Before the lock below, since an unfinished line goes through register_line, which takes the
    // mutex.
    lines.finish();
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();

    const std::lock_guard lock(mutex_);
    entry.seconds += seconds;
    entry.result = std::move(result);
    entry.interrupted = interrupt_requested();
    // The register's standard output in one piece, each line after its name.
    const std::string text = out.str();
    // Written after every try, so a register that is tried again can show the output of a failed
    // try as well.
    if (!text.empty()) {
        std::string_view rest = text;
        std::string lines_out;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            // For DEMO1, "a\nb" becomes "DEMO1\ta\nDEMO1\tb\n": a last line without an end is
            // given one, so the next register starts on a line of its own.
            lines_out += entry.listed.name + '\t' + std::string(rest.substr(0, end)) + '\n';
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        // Output and errors may share one terminal, so the job line is taken away first and drawn
        // again below the text.
        clear_job_line();
        settings_.out << lines_out;
        settings_.out.flush();
        draw_job_line();
    }
}

void fleet_job::register_line(register_entry& entry, const std::string& shown_line) {
    // Each line names the program first, then the register.
    constexpr std::string_view program_prefix = "kaltrix-cli: ";
    // say() puts the program's name back in front, so "kaltrix-cli: timeout" comes out as
    // "kaltrix-cli: DEMO1: timeout" and not with the name twice.
    const std::string line = shown_line.starts_with(program_prefix)
                                 ? shown_line.substr(program_prefix.size())
                                 : shown_line;
    const std::lock_guard lock(mutex_);
    if (entry.messages == 0) {
        entry.first_message = line;
    }
    entry.last_message = line;
    ++entry.messages;
    // What a register that succeeds says is no failure: --quiet keeps it back until it ends.
    if (settings_.link.quiet) {
        entry.held_lines.push_back(line);
        return;
    }
    clear_job_line();
    say(entry.listed.name + ": " + line);
    draw_job_line();
}

// Joins what is known of the register with "; ". A register that failed twice, whose last try said
// A and then B and left no summary, gives "A; B; failed on try 2". Messages are left out when it
// succeeded, while a summary is kept either way.
std::string fleet_job::report_message(const register_entry& entry) const {
    std::vector<std::string> parts;
    const bool ok = entry.result.status == exit_ok;
    if (!ok && entry.interrupted) {
        parts.emplace_back(entry.tries == 0 ? tr("not started: stopped by Ctrl-C")
                                            : tr("stopped by Ctrl-C"));
    }
    if (!ok && entry.messages > 0) {
        parts.push_back(entry.first_message);
        // Five messages give the first, "... 3 more ..." and the last; two give both, and one is
        // not repeated.
        if (entry.messages > 2) {
            parts.push_back(tr("... {1} more ...", {std::to_string(entry.messages - 2)}));
        }
        if (entry.messages > 1) {
            parts.push_back(entry.last_message);
        }
    }
    if (!entry.result.summary.empty()) {
        parts.push_back(entry.result.summary);
    }
    if (entry.tries > 1) {
        parts.push_back(ok ? tr("succeeded on try {1}", {std::to_string(entry.tries)})
                           : tr("failed on try {1}", {std::to_string(entry.tries)}));
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// To be called once for an entry: each call counts it and adds a line to the report. A worker does
// it after the final try, run() for entries no worker ended.
void fleet_job::end_register(register_entry& entry) {
    entry.now = register_entry::stage::ended;
    const bool ok = entry.result.status == exit_ok;
    // The conditional yields the counter itself, not a copy, so the increment reaches the member.
    ++(ok ? ok_ : failed_);
    const std::string message = report_message(entry);
    if (settings_.report != nullptr) {
        settings_.report->add_line({entry.listed.name, ok ? "ok" : "failed",
                                    std::to_string(entry.result.records),
                                    seconds_text(entry.seconds), message});
    }
    // On a terminal the job line counts them; elsewhere each gets its line, with --quiet
    // only a failed one.
    if (!ok && settings_.link.quiet) {
        for (const std::string& line : entry.held_lines) {
            say(entry.listed.name + ": " + line);
        }
    }
    if (!terminal_ && !(ok && settings_.link.quiet)) {
        const std::string records = std::to_string(entry.result.records);
        const std::string seconds = seconds_text(entry.seconds);
        say(entry.listed.name + ": " +
            (ok ? tr("ok, {1} records, {2} s", {records, seconds})
                : tr("failed, {1} records, {2} s", {records, seconds})) +
            (message.empty() ? "" : ": ") + message);
    }
}

void fleet_job::draw_job_line() {
    if (!terminal_) {
        return;
    }
    const double elapsed = std::chrono::duration<double>(clock::now() - started_).count();
    const int total = static_cast<int>(entries_.size());
    // An entry waiting for a retry is not counted yet, so the estimate takes it as still to do.
    const int ended = ok_ + failed_;
    std::string left = tr("time left unknown");
    if (ended >= total) {
        left = tr("no time left");
    } else if (ended > 0) {
        // The elapsed time per ended register already reflects the parallel work. With 3 of 12
        // ended after 30 seconds, 30 / 3 * 9 = 90 seconds, shown as "1:30". The test for ended > 0
        // also keeps the division from zero.
        left = tr("about {1} left", {clock_text(elapsed / ended * (total - ended))});
    }
    // Returns to the start of the line and writes over the old text; the escape at the end erases
    // what a longer earlier line left behind.
    settings_.err << '\r'
                  << shown_on(
                         settings_.err,
                         tr("registers: {1} done, {2} failed, {3} running of {4}; {5} "
                            "elapsed, {6}",
                            {std::to_string(ok_), std::to_string(failed_), std::to_string(running_),
                             std::to_string(total), clock_text(elapsed), left}))
                  << "\x1b[K";
    settings_.err.flush();
    line_drawn_ = true;
}

void fleet_job::clear_job_line() {
    if (terminal_ && line_drawn_) {
        settings_.err << "\r\x1b[K";
        line_drawn_ = false;
    }
}

void fleet_job::print_summary() {
    if (terminal_) {
        // Drawn once more with the final counts and then ended by a line break, so it stays on the
        // screen above the summary.
        draw_job_line();
        settings_.err << '\n';
        line_drawn_ = false;
    }
    std::string failed_names;
    int named = 0;
    for (const register_entry& entry : entries_) {
        if (entry.result.status == exit_ok) {
            continue;
        }
        // Ten names are listed; the eleventh failed register finds the count at 10 and puts ",
        // ..." in place of the rest.
        if (named++ == 10) {
            failed_names += ", ...";
            break;
        }
        failed_names += (failed_names.empty() ? ": " : ", ") + entry.listed.name;
    }
    // --quiet: a job that went well says nothing.
    if (settings_.link.quiet && failed_ == 0 && !interrupt_requested()) {
        return;
    }
    say(tr("{1} registers, {2} ok, {3} failed",
           {std::to_string(entries_.size()), std::to_string(ok_), std::to_string(failed_)}) +
        failed_names + (interrupt_requested() ? tr("; stopped by Ctrl-C") : ""));
}

void fleet_job::say(const std::string& utf8) {
    // Does not remove the job line: where one may be drawn, the caller clears it first, as
    // register_line does.
    settings_.err << shown_on(settings_.err, "kaltrix-cli: " + utf8) << '\n';
    settings_.err.flush();
}

int bounded_option(const invocation& call, std::string_view name, int fallback, int low, int high) {
    // The fallback passes through the same range check as a given value, and both bounds are
    // allowed.
    const std::int32_t value = number_option(call, name, fallback);
    if (value < low || value > high) {
        throw usage_error(tr("--{1} needs a number from {2} to {3}",
                             {name, std::to_string(low), std::to_string(high)}));
    }
    return value;
}

} // namespace

// Throws at the first line it refuses, so a caller gets either the whole list, in file order and
// without repeats, or nothing.
std::vector<listed_register> parse_register_list(std::string_view bytes, std::string_view list_name,
                                                 bool names_files) {
    // A byte order mark would otherwise become part of the first identifier, or keep a "#" on the
    // first line from being seen.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    std::vector<listed_register> registers;
    std::map<std::string, int> seen; // identifier -> its line
    int line = 0;
    while (!bytes.empty()) {
        // Comments and empty lines count too, so the numbers in the messages match those of the
        // file.
        ++line;
        const std::size_t end = bytes.find('\n');
        std::string_view raw = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Must come before the test for an empty line: '\r' is among the blanks, so an empty line
        // ending in CR LF would otherwise be refused as holding nothing but blanks.
        if (raw.ends_with('\r')) {
            raw.remove_suffix(1);
        }
        const std::string_view text = trimmed(raw);
        // Only a truly empty line is skipped; one made of spaces goes on and is refused below.
        if (raw.empty() || text.starts_with('#')) {
            continue;
        }
        const std::string name(text);
        // Always throws, so each check below can rely on the ones before it having passed.
        const auto refuse = [&](const std::string& why) {
            throw usage_error(tr("{1}:{2}: '{3}' is no register identifier: {4}",
                                 {list_name, std::to_string(line), escape_controls(name), why}));
        };
        // Blanks alone would name a register of none.
        if (name.empty()) {
            refuse(tr("the line holds nothing but blanks"));
        }
        const std::string identifier = utf8_to_cp1251(name);
        // A character that code page 1251 lacks, such as "é", does not survive the way there and
        // back, so the comparison finds it.
        if (cp1251_to_utf8(identifier) != name) {
            refuse(tr("it holds a character outside code page 1251"));
        }
        // Measured after the conversion: a Cyrillic letter takes two bytes in UTF-8 but one here.
        if (identifier.size() > identifier_message_size) {
            refuse(tr("more than {1} bytes in code page 1251",
                      {std::to_string(identifier_message_size)}));
        }
        // Trimming touched only the ends, so a tab inside "DEMO\t1" is still found here.
        if (has_control_character(identifier)) {
            refuse(tr("it holds a control character"));
        }
        if (names_files && (name.find('/') != std::string::npos || name == "." || name == "..")) {
            refuse(tr("it cannot name a file"));
        }
        // Compared byte for byte, so identifiers that differ only in case are two registers.
        if (const auto earlier = seen.find(identifier); earlier != seen.end()) {
            refuse(tr("it repeats line {1}", {std::to_string(earlier->second)}));
        }
        seen.emplace(identifier, line);
        registers.push_back({name, identifier, line});
    }
    // Reached by an empty file and by one that holds only comments.
    if (registers.empty()) {
        throw usage_error(tr("{1} lists no register", {list_name}));
    }
    return registers;
}

bool is_fleet_job(const invocation& call) {
    if (call.options.contains("devices")) {
        return true;
    }
    for (const std::string_view name : {"jobs", "report", "retries", "out-dir"}) {
        if (call.options.contains(name)) {
            throw usage_error(tr("--{1} goes with --devices FILE", {name}));
        }
    }
    return false;
}

// The options are checked before the list is read, so a wrong call fails without waiting on
// standard input.
int run_fleet(const job_command& entry, const invocation& call, std::ostream& out,
              std::ostream& err) {
    const std::string command_name(entry.name);
    if (entry.prepare == nullptr) {
        throw usage_error(tr("'{1}' does not work on a list of registers", {command_name}));
    }
    if (call.options.contains("dev")) {
        throw usage_error(tr("--dev does not go with --devices, whose list names the registers"));
    }
    if (call.options.contains("out")) {
        throw usage_error(
            tr("--out does not go with --devices: --out-dir DIR takes a file a register"));
    }
    const bool saves = entry.saves;
    if (saves && !call.options.contains("out-dir")) {
        throw usage_error(tr("'{1}' over --devices needs --out-dir DIR", {command_name}));
    }
    const int jobs = bounded_option(call, "jobs", fleet_default_jobs, 1, fleet_max_jobs);
    const int retries = bounded_option(call, "retries", 0, 0, fleet_max_retries);
    const std::string list_name = call.option("devices");
    // "-": standard input, which --in then cannot be too.
    if (list_name == "-" && call.option("in") == "-") {
        throw usage_error(tr("--devices - and --in - cannot both be standard input"));
    }
    const file_read read = list_name == "-" ? read_descriptor_limited(STDIN_FILENO)
                                            : read_file_limited(path_of_utf8(list_name));
    if (!read.bytes) {
        throw usage_error(tr("cannot read the register list {1}", {list_name}) +
                          (read.reason.empty() ? std::string() : " (" + read.reason + ")"));
    }
    const std::optional<std::string>& list = read.bytes;
    // With --trace the names become part of file names even when the command saves nothing, so
    // they are held to the same rule.
    std::vector<listed_register> registers =
        parse_register_list(*list, list_name, saves || call.options.contains("trace"));
    const link_options link = link_options_of(call);

    // The command's own checks, once for every register.
    progress_meter no_meter(err, false);
    console_platform checks(err, no_meter);
    if (!link.settings_message.empty()) {
        checks.show_message(link.settings_message);
    }
    const std::optional<register_command> command = entry.prepare(call, checks);
    if (!command) {
        return exit_failed;
    }
    // Every file the job will save can be, before any register is connected.
    std::vector<fs::path> files;
    // The names are read from registers here, before the loop further down moves them out.
    if (saves) {
        const fs::path dir = path_of_utf8(call.option("out-dir"));
        std::error_code ignored;
        fs::create_directories(dir, ignored); // a failure shows in the check below
        for (const listed_register& listed : registers) {
            files.push_back(dir / path_of_utf8(listed.name + command->file_extension));
            // Wrapped in file_status so that both branches have one type.
            const file_status writable = command->saves_folder
                                             ? file_status(profile_folder_replaceable(files.back()))
                                             : file_replaceable(files.back());
            if (!writable) {
                checks.show_message(cp(table_file_text::cannot_open_file) +
                                    file_name_text(files.back()) + reason_text(writable.reason));
                return exit_failed;
            }
        }
    }
    report_file report;
    if (call.options.contains("report")) {
        const fs::path report_path = path_of_utf8(call.option("report"));
        // Opening empties an existing report, so it comes after the other checks: a job refused by
        // them leaves the old one as it was.
        if (!report.create(report_path)) {
            checks.show_message(cp(table_file_text::cannot_open_file) +
                                file_name_text(report_path) + utf8_to_cp1251(report.reason()));
            return exit_failed;
        }
    }

    std::vector<register_entry> entries;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        register_entry item;
        item.listed = std::move(registers[i]);
        // The address can be taken because files is complete by now; a later push_back could move
        // its elements and leave the pointer dangling.
        item.file = saves ? &files[i] : nullptr;
        entries.push_back(std::move(item));
    }
    // The job refers to the command, the report and the paths in this frame. That holds because
    // run() joins its threads before it returns.
    fleet_job job({*command, link, jobs, retries, report.created() ? &report : nullptr, out, err},
                  std::move(entries));
    return job.run();
}

} // namespace kaltrix::cli
