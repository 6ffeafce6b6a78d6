#include "base/files.h"

#include "base/utf8_path.h"
#include "text/cp1251.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace kaltrix {

namespace {

namespace fs = std::filesystem;

std::string system_reason(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every path out; close() reports whether the close itself succeeded.
class descriptor {
public:
    explicit descriptor(int fd = -1) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;

    int get() const { return fd_; }
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int fd_;
};

// Every byte written, through short writes and interruptions; errno tells a failure.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file a path names once its symbolic links are followed, as a path that can be renamed
// over: relative link targets count from the link's folder. Magic links (/proc/self/fd/...)
// name no path; they are left to the caller, which writes such targets directly.
fs::path link_target(const fs::path& path) {
    fs::path at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) {
            return at;
        }
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) {
            return at;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at; // a loop: the open or rename then fails with the system's reason
}

bool passes_through_proc(const fs::path& path) {
    const std::string text = fs::absolute(path).lexically_normal().string();
    return text.rfind("/proc/", 0) == 0 || text.rfind("/dev/fd/", 0) == 0;
}

// The longest start of `name` of at most `limit` bytes that does not cut a UTF-8 character.
std::string cut_name(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) {
        return name;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

// A new file beside `target` that no one else is using: created exclusively under a random
// name that stays within the folder's limit on names, so that an existing file is never
// reused or truncated. -1 with errno set when the folder takes no new file.
int create_temporary(const fs::path& target, fs::path& temp) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed() ^
                           static_cast<std::uint64_t>(std::hash<std::string>{}(target.string())));
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) {
        name_max = 255;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        const std::size_t room = static_cast<std::size_t>(name_max) - std::strlen(suffix);
        temp = folder / (cut_name(target.filename().string(), room) + suffix);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            return -1; // not a name clash: the folder refuses new files
        }
    }
    errno = EEXIST;
    return -1;
}

// Flushes what a folder's entries are to disk, so that a rename survives a power cut.
void sync_folder(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A device, a pipe or a magic link, written as it stands.
file_status write_directly(const fs::path& path, std::string_view bytes) {
    descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        return file_status::failed(system_reason(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) {
        return file_status::failed(system_reason(errno));
    }
    if (!write_all(fd.get(), bytes)) {
        return file_status::failed(system_reason(errno));
    }
    // A terminal or a pipe has nothing to flush (EINVAL); a file behind a magic link has.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return file_status::failed(system_reason(errno));
    }
    if (!fd.close()) {
        return file_status::failed(system_reason(errno));
    }
    return true;
}

} // namespace

file_status write_file_replacing(const fs::path& path, std::string_view bytes) {
    if (path.empty()) {
        return file_status::failed(system_reason(ENOENT));
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        return file_status::failed(system_reason(EISDIR));
    }
    if ((exists && !S_ISREG(st.st_mode)) || passes_through_proc(link_target(path))) {
        return write_directly(path, bytes);
    }
    const fs::path target = link_target(path);
    fs::path temp;
    descriptor fd(create_temporary(target, temp));
    if (fd.get() < 0) {
        return file_status::failed(system_reason(errno));
    }
    int error = 0;
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        error = errno;
    }
    // A replaced file keeps its permissions; a new one gets the folder's default.
    if (error == 0 && exists) {
        ::fchmod(fd.get(), st.st_mode & 07777);
    }
    if (!fd.close() && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return file_status::failed(system_reason(error));
    }
    sync_folder(target);
    return true;
}

file_replacement::file_replacement(fs::path path) : path_(std::move(path)) {}

file_replacement::~file_replacement() {
    discard();
}

void file_replacement::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

file_status file_replacement::begin() {
    if (path_.empty()) {
        failure_ = file_status::failed(system_reason(ENOENT));
        return failure_;
    }
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        failure_ = file_status::failed(system_reason(EISDIR));
        return failure_;
    }
    if ((exists && !S_ISREG(st.st_mode)) || passes_through_proc(link_target(path_))) {
        direct_ = true;
        return true;
    }
    replaces_ = exists;
    mode_ = st.st_mode & 07777;
    target_ = link_target(path_);
    fd_ = create_temporary(target_, temp_);
    if (fd_ < 0) {
        temp_.clear();
        failure_ = file_status::failed(system_reason(errno));
    }
    return failure_;
}

file_status file_replacement::flush() {
    if (failure_ && fd_ >= 0 && !write_all(fd_, pending_)) {
        failure_ = file_status::failed(system_reason(errno));
    }
    pending_.clear();
    return failure_;
}

void file_replacement::append(std::string_view bytes) {
    if (!failure_) {
        return;
    }
    pending_.append(bytes);
    // Written in pieces of some size, not a system call a line.
    constexpr std::size_t piece = std::size_t{64} * 1024;
    if (!direct_ && pending_.size() >= piece) {
        flush();
    }
}

file_status file_replacement::commit() {
    if (failure_ && direct_) {
        failure_ = write_directly(path_, pending_);
        pending_.clear();
        direct_ = false;
        return failure_;
    }
    if (failure_ && fd_ < 0) {
        failure_ = file_status::failed(system_reason(EBADF)); // not begun, or done already
    }
    if (!failure_) {
        discard();
        return failure_;
    }
    int error = 0;
    if (!flush() || ::fsync(fd_) != 0) {
        error = errno;
    }
    if (error == 0 && replaces_) {
        ::fchmod(fd_, mode_);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        failure_ = file_status::failed(system_reason(error));
        return failure_;
    }
    temp_.clear();
    sync_folder(target_);
    return true;
}

void ignore_file_size_signal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

file_status file_replaceable(const fs::path& path) {
    if (path.empty()) {
        return file_status::failed(system_reason(ENOENT));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return file_status::failed(system_reason(EISDIR));
        }
        if (!S_ISREG(st.st_mode) || passes_through_proc(link_target(path))) {
            // Written as it stands: it must take writing (opening a pipe would wait for its
            // reader, so it is asked instead).
            if (::access(path.c_str(), W_OK) != 0) {
                return file_status::failed(system_reason(errno));
            }
            return true;
        }
    } else if (errno != ENOENT) {
        return file_status::failed(system_reason(errno));
    }
    fs::path temp;
    descriptor probe(create_temporary(link_target(path), temp));
    if (probe.get() < 0) {
        return file_status::failed(system_reason(errno));
    }
    probe.close();
    ::unlink(temp.c_str());
    return true;
}

file_read read_descriptor_limited(int fd, std::uint64_t max_size) {
    file_read result;
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > max_size) {
            result.too_large = true;
            result.size = size;
            return result;
        }
        // Straight into the result for the size the file has now, then on in chunks in case
        // it grew meanwhile.
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                result.reason = system_reason(errno);
                return result;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.reason = system_reason(errno);
            return result;
        }
        if (n == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > max_size) {
            result.too_large = true;
            result.size = bytes.size() + static_cast<std::size_t>(n);
            return result;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    result.size = bytes.size();
    result.bytes = std::move(bytes);
    return result;
}

file_read read_file_limited(const fs::path& path, std::uint64_t max_size) {
    descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        file_read result;
        result.reason = system_reason(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        file_read result;
        result.reason = system_reason(EISDIR);
        return result;
    }
    return read_descriptor_limited(fd.get(), max_size);
}

std::optional<std::string> read_file_bytes(const fs::path& path) {
    return read_file_limited(path).bytes;
}

std::string replace_extension(const std::string& name, const std::string& ext) {
    const std::size_t cut = name.find_last_of(".\\:/");
    const std::size_t stem_end = cut != std::string::npos && name[cut] == '.' ? cut : name.size();
    return name.substr(0, stem_end) + ext;
}

std::string file_name_text(const fs::path& name) {
    return utf8_to_cp1251(utf8_of(name));
}

std::string reason_text(std::string_view reason) {
    return reason.empty() ? std::string() : " (" + utf8_to_cp1251(reason) + ")";
}

fs::path with_default_extension(const fs::path& name, const std::string& ext) {
    // Every delimiter the rule looks at is ASCII, which UTF-8 never uses inside a character.
    return path_of_utf8(replace_extension(utf8_of(name), cp1251_to_utf8(ext)));
}

} // namespace kaltrix
