#include "link/trace.h"

#include "base/errors.h"
#include "link/frame.h"
#include "text/cp1251.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kaltrix {

namespace {

constexpr char digits[] = "0123456789ABCDEF";

// Why a trace file that is a pipe or a device is refused (UTF-8).
constexpr const char* not_regular_reason =
    "не обычный файл, а канал или устройство, которые остановили бы работу";

void append_escape(std::string& out, unsigned char b) {
    out += "\\x";
    out += digits[b >> 4U];
    out += digits[b & 0x0FU];
}

// A byte the text column shows as itself: neither a control byte nor one that would read as
// something it is not there.
bool shown_as_is(unsigned char b) {
    if (b < 0x20 || b == 0x7F || b == '\\') {
        return false;
    }
    // 0x80 ends records and joins them, 0x98 is no character of the code page.
    return b != 0x80 && b != 0x98;
}

// A whole frame: start byte, marker, end byte, and a length field that counts every byte.
bool is_whole_frame(std::string_view bytes) {
    return bytes.size() >= static_cast<std::size_t>(frame_overhead) &&
           bytes.front() == frame_start && bytes[3] == frame_marker && bytes.back() == frame_end &&
           static_cast<std::size_t>(decode_length(bytes)) == bytes.size();
}

// An event's text, UTF-8 already: only the bytes that would break the line are escaped.
std::string event_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == '\\') {
            append_escape(out, b);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string trace_hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[b >> 4U];
        out += digits[b & 0x0FU];
    }
    return out;
}

std::string trace_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t run = 0; // start of the bytes not yet converted
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && shown_as_is(static_cast<unsigned char>(bytes[i]))) {
            continue;
        }
        out += cp1251_to_utf8(bytes.substr(run, i - run));
        if (i < bytes.size()) {
            append_escape(out, static_cast<unsigned char>(bytes[i]));
        }
        run = i + 1;
    }
    return out;
}

std::string trace_line(std::int64_t ms, trace_direction direction, std::string_view bytes) {
    std::string line = std::to_string(ms);
    line += '\t';
    line += static_cast<char>(direction);
    line += '\t';
    if (direction == trace_direction::event) {
        line += "0\t\t";
        line += event_text(bytes);
    } else {
        line += std::to_string(bytes.size());
        line += '\t';
        line += trace_hex(bytes);
        line += '\t';
        line += is_whole_frame(bytes)
                    ? trace_text(bytes.substr(payload_offset, bytes.size() - frame_overhead))
                    : trace_text(bytes);
    }
    line += '\n';
    return line;
}

std::string trace_open_failure(std::string_view name, std::string_view reason) {
    return cp("Невозможно открыть файл трассировки ") + std::string(name) + " (" +
           std::string(reason) + cp("); работа продолжается без трассировки");
}

trace_file::~trace_file() {
    close();
}

std::optional<std::string> trace_file::open(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    if (fd_ >= 0 && path == path_) {
        return std::nullopt;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_.clear();
    if (path.empty()) {
        return std::nullopt;
    }
    // A pipe or a device would hold the program before it connects (a pipe without a reader
    // blocks the open): only a regular file, or none yet, takes a trace. Opened without
    // waiting and checked again, in case one was put there meanwhile.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        return cp(not_regular_reason);
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return utf8_to_cp1251(system_reason_in_russian(errno));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return cp(not_regular_reason);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    return std::nullopt;
}

void trace_file::close() {
    const std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    path_.clear();
}

bool trace_file::is_open() const {
    const std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void trace_file::write(const std::string& line) {
    const std::lock_guard lock(mutex_);
    std::string_view rest(line);
    while (fd_ >= 0 && !rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            path_.clear();
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace kaltrix
