#pragma once
// The platform of the command line: messages go to stderr in UTF-8, Ctrl-C plays the part of
// the windows' "Стоп" and "Отмена", and a progress bar on stderr takes the place of the
// windows' progress bars when stderr is a terminal.
#include "base/platform.h"
#include "editor/headless_grid_view.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace kaltrix::cli {

// Ctrl-C: the first one raises a flag that the message pump turns into a stop request; a
// second one ends the program as usual.
void install_interrupt_handler();
bool interrupt_requested();

// The stream is the program's stderr, a terminal that takes escape sequences (TERM is not
// "dumb", NO_COLOR is not set): progress and job lines may be redrawn in place on it.
bool redraws_in_place(const std::ostream& stream);

// The stream is the program's standard output and that is a terminal.
bool is_terminal_output(const std::ostream& stream);

// A file's bytes (code page 1251 or UTF-8, as decode_file_text tells) in the encoding of the
// terminal's locale. The C locale's ASCII keeps UTF-8, as every message of the program has it.
std::string in_terminal_encoding(std::string_view bytes);
// UTF-8 text in the encoding of the terminal's locale (a character it lacks transliterated,
// else "?"); the C locale's ASCII keeps UTF-8.
std::string utf8_in_terminal_encoding(std::string_view utf8);
// A line of the program's own (UTF-8) as the stream shows it: in the terminal's encoding when
// the stream is the program's stderr and that is a terminal; as it is on a file or a pipe.
std::string shown_on(const std::ostream& stream, std::string_view utf8);

// Records done and records per second, redrawn in place (\r) at most ten times a second;
// nothing at all unless enabled (stderr is a terminal).
class progress_meter {
public:
    progress_meter(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

    void start(std::int64_t total, std::string unit);
    void update(std::int64_t done);
    // The last state drawn in full and the line ended.
    void finish();
    // Clears the bar's line before other text goes to stderr; the next update redraws it.
    void clear_line();
    bool enabled() const { return enabled_; }

private:
    void draw();

    std::ostream& err_;
    bool enabled_;
    bool running_ = false;
    bool drawn_ = false;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    std::string unit_;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point last_draw_{};
};

// Messages to stderr, one line each, in UTF-8, after "kaltrix-cli: " as every line the program
// writes there (a captioned box too: the program stands for its caption).
// Once Ctrl-C was pressed, every pass of the message pump runs on_interrupt.
class console_platform : public platform {
public:
    console_platform(std::ostream& err, progress_meter& meter) : err_(err), meter_(meter) {}

    void show_message(const std::string& text) override;
    void message_box(const std::string& text, const std::string& caption) override;
    void process_messages() override;
    // A no-op: the pauses exist to show the lamps changing, and there are none here.
    void pause(int ms) override;

    std::function<void()> on_interrupt;
    // Every message shown so far, to tell a failed operation from one that said nothing.
    int messages_shown() const { return shown_; }

private:
    std::ostream& err_;
    progress_meter& meter_;
    int shown_ = 0;
};

// The grid window of the command line: the headless window whose progress bar drives the
// meter.
class console_grid_view : public headless_grid_view {
public:
    explicit console_grid_view(progress_meter& meter) : meter_(meter) {}

    void set_progress(int position) override;

private:
    progress_meter& meter_;
};

} // namespace kaltrix::cli
