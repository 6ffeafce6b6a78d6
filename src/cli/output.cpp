/*
 * Gathers output in a fixed buffer and passes it to a file descriptor when the buffer fills, on a
 * flush or at destruction. Each way out goes through one write loop, which keeps the errno of the
 * first failure; after that nothing more reaches the descriptor. The descriptor is not closed
 * here.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kaltrix::cli {

descriptor_output::descriptor_output(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

descriptor_output::~descriptor_output() {
    drain();
}

bool descriptor_output::write_all(const char* bytes, std::size_t count) {
    while (count > 0 && error_ == 0) {
        const ssize_t written = ::write(fd_, bytes, count);
        if (written < 0) {
            if (errno != EINTR) {
                error_ = errno;
            }
            // An interrupted write is tried again; after another error the loop ends, since error_
            // is now set.
            continue;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return error_ == 0;
}

bool descriptor_output::drain() {
    const bool ok = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Emptied after a failed write too, so later output has room and is dropped instead of filling
    // up.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

descriptor_output::int_type descriptor_output::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize descriptor_output::xsputn(const char* bytes, std::streamsize count) {
    const auto size = static_cast<std::size_t>(count);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), bytes, size);
        pbump(static_cast<int>(count));
        return count;
    }
    // More than the buffer holds: what it has, then the bytes themselves in one write.
    if (!drain() || !write_all(bytes, size)) {
        return 0;
    }
    return count;
}

int descriptor_output::sync() {
    return drain() ? 0 : -1;
}

} // namespace kaltrix::cli
