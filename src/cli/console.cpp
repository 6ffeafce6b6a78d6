#include "cli/console.h"

#include "text/cp1251.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <iostream>
#include <langinfo.h>
#include <mutex>
#include <ostream>
#include <unistd.h>

namespace kaltrix::cli {

namespace {

// Read by every thread of a job over many registers, so an atomic rather than a plain
// sig_atomic_t; lock-free, so the handler may set it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_sigint(int) {
    interrupted.store(true, std::memory_order_relaxed);
}

} // namespace

void install_interrupt_handler() {
    // Once: a session started after the first Ctrl-C must not arm the handler again, so that
    // the second one still ends the program.
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = on_sigint;
        sigemptyset(&action.sa_mask);
        // The second Ctrl-C finds the default action again and ends the program.
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigaction(SIGINT, &action, nullptr);
    });
}

bool interrupt_requested() {
    return interrupted.load(std::memory_order_relaxed);
}

bool redraws_in_place(const std::ostream& stream) {
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    const bool escapes = (term == nullptr || std::strcmp(term, "dumb") != 0) &&
                         (no_color == nullptr || *no_color == '\0');
    return escapes && &stream == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

bool is_terminal_output(const std::ostream& stream) {
    return &stream == &std::cout && ::isatty(STDOUT_FILENO) == 1;
}

std::string in_terminal_encoding(std::string_view bytes) {
    std::string text(bytes);
    if (!decode_file_text(text).ok()) {
        return std::string(bytes);
    }
    if (std::string_view(::nl_langinfo(CODESET)) == "CP1251") {
        return text;
    }
    return utf8_in_terminal_encoding(cp1251_to_utf8(text));
}

std::string shown_on(const std::ostream& stream, std::string_view utf8) {
    if (&stream != &std::cerr || ::isatty(STDERR_FILENO) != 1) {
        return std::string(utf8);
    }
    return utf8_in_terminal_encoding(utf8);
}

std::string utf8_in_terminal_encoding(std::string_view text) {
    const std::string charset = ::nl_langinfo(CODESET);
    std::string utf8(text);
    if (charset == "UTF-8" || charset == "ANSI_X3.4-1968") {
        return utf8;
    }
    const iconv_t convert = ::iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
    // iconv_open's failure is the descriptor -1.
    if (reinterpret_cast<std::intptr_t>(convert) == -1) {
        return utf8;
    }
    std::string result(utf8.size() * 4 + 16, '\0');
    char* in = utf8.data();
    std::size_t in_left = utf8.size();
    char* out = result.data();
    std::size_t out_left = result.size();
    while (in_left > 0 &&
           ::iconv(convert, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ && errno != EINVAL) {
            break;
        }
        // A character the terminal cannot show, even transliterated: one "?" for all its bytes.
        do {
            ++in;
            --in_left;
        } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        if (out_left > 0) {
            *out++ = '?';
            --out_left;
        }
    }
    ::iconv_close(convert);
    result.resize(result.size() - out_left);
    return result;
}

void progress_meter::start(std::int64_t total, std::string unit) {
    total_ = std::max<std::int64_t>(total, 0);
    done_ = 0;
    unit_ = std::move(unit);
    running_ = true;
    drawn_ = false;
    started_ = std::chrono::steady_clock::now();
    last_draw_ = {};
}

void progress_meter::update(std::int64_t done) {
    if (!running_) {
        return;
    }
    done_ = std::clamp<std::int64_t>(done, 0, total_ > 0 ? total_ : done);
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_draw_ = now;
    draw();
}

void progress_meter::finish() {
    if (!running_) {
        return;
    }
    if (enabled_ && done_ > 0) {
        draw();
        err_ << '\n';
        err_.flush();
    }
    running_ = false;
    drawn_ = false;
}

void progress_meter::clear_line() {
    if (enabled_ && running_ && drawn_) {
        err_ << "\r\x1b[K";
        drawn_ = false;
    }
}

void progress_meter::draw() {
    if (!enabled_) {
        return;
    }
    constexpr int width = 30;
    const std::int64_t filled = total_ > 0 ? done_ * width / total_ : 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done_) / seconds : 0.0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %lld/%lld %s, %.1f %s/s",
                  static_cast<long long>(done_), static_cast<long long>(total_), unit_.c_str(),
                  rate, unit_.c_str());
    err_ << "\r[" << bar << ']' << numbers << "\x1b[K";
    err_.flush();
    drawn_ = true;
}

void console_platform::show_message(const std::string& text) {
    meter_.clear_line();
    err_ << shown_on(err_, "kaltrix-cli: " + cp1251_to_utf8(text)) << '\n';
    err_.flush();
    ++shown_;
}

void console_platform::message_box(const std::string& text, const std::string&) {
    // The program's name stands where the window's box has its caption.
    meter_.clear_line();
    err_ << shown_on(err_, "kaltrix-cli: " + cp1251_to_utf8(text)) << '\n';
    err_.flush();
    ++shown_;
}

void console_platform::process_messages() {
    if (interrupt_requested()) {
        if (on_interrupt) {
            on_interrupt();
        }
    }
}

void console_platform::pause(int /*ms*/) {
    // The platform's pauses only let the lamps of the connection group be seen changing
    // colour; there are no lamps here, so there is nothing to wait for.
}

void console_grid_view::set_progress(int position) {
    headless_grid_view::set_progress(position);
    meter_.update(position);
}

} // namespace kaltrix::cli
