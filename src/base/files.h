#pragma once
// Files on disk as every part of the program keeps them: replaced whole or not at all, read
// whole, and named with the extension their kind asks for. Every failure carries the
// system's reason, so that the messages can say why.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

// How a write or a check of a file went: done, or not and the system's reason why
// ("No space left on device"). A bare bool is a status without a reason.
struct file_status {
    file_status(bool done = true) : ok(done) {} // NOLINT(google-explicit-constructor)
    static file_status failed(std::string why) {
        file_status status(false);
        status.reason = std::move(why);
        return status;
    }
    explicit operator bool() const { return ok; }

    bool ok;
    std::string reason; // empty when done, or when a failure came without one
};

// Replaces the file at `path` with `bytes`: writes a temporary file in the same folder,
// flushes it to disk (fsync) and closes it, checking each step, then renames it over `path`
// and flushes the folder. On any failure the temporary file is removed, an old file at
// `path` stays exactly as it was, and the status says why.
//  - A symbolic link is followed: the file it points to is replaced, and the link stays.
//  - Something that is not a regular file (a character device, a pipe, /dev/stdout) is
//    written directly, as it stands; a folder is refused.
//  - The temporary name stays within the folder's limit on names, however long `path`'s is.
file_status write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

// A file at `path` replaced by bytes that come a piece at a time, by write_file_replacing's
// rules: the pieces go into a temporary file beside it as they come, and only commit() puts
// that file in place of `path`. Dropped uncommitted (a read that failed or was stopped), the
// temporary file is removed and nothing at `path` has changed. Something written as it
// stands (a device, a pipe) gets the bytes only at commit(), held until then.
class file_replacement {
public:
    explicit file_replacement(std::filesystem::path path);
    ~file_replacement();
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;

    // Creates the temporary file; a failure says why, and the pieces are then only counted.
    file_status begin();
    // The next bytes. A failure is kept for commit() to report.
    void append(std::string_view bytes);
    // Everything appended, flushed to disk and renamed over `path`; at most once.
    file_status commit();

private:
    file_status flush();
    void discard();

    std::filesystem::path path_;
    std::filesystem::path target_; // path_ with its links followed
    std::filesystem::path temp_;   // empty: none (not begun, written as it stands, or done)
    int fd_ = -1;
    bool direct_ = false;   // a device or a pipe: the bytes held for commit()
    bool replaces_ = false; // a regular file was there, whose permissions the new one keeps
    unsigned mode_ = 0;
    std::string pending_;
    file_status failure_{true};
};

// A write past the process's file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, which ends the
// process before write_file_replacing can remove its temporary file and report the failure.
// Ignored, the write fails with EFBIG instead. The programs call this once at start-up.
void ignore_file_size_signal();

// Whether write_file_replacing could write `path` now: a device or a pipe that can be opened
// for writing, or a regular file or nothing (through links) in a folder that takes a new file
// (tried with a temporary file, removed at once). The file at `path`, if any, is neither
// created nor touched; a failure says why.
file_status file_replaceable(const std::filesystem::path& path);

// What a whole read of a file gave.
struct file_read {
    std::optional<std::string> bytes{}; // nullopt: not read
    std::string reason{};               // the system's reason when not read
    // The file held more than the limit: nothing was kept, size says how much it holds
    // (for a pipe, at least the limit and one byte more).
    bool too_large = false;
    std::uint64_t size = 0;
};

inline constexpr std::uint64_t no_size_limit = ~std::uint64_t{0};

// The whole file, or why not. A regular file larger than max_size is refused before a byte
// is read; a pipe or a device is read until it ends or passes max_size. The bytes take the
// file's size in memory and no more.
file_read read_file_limited(const std::filesystem::path& path,
                            std::uint64_t max_size = no_size_limit);
// The same from an open descriptor (standard input: 0).
file_read read_descriptor_limited(int fd, std::uint64_t max_size = no_size_limit);

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// `name` with its extension replaced by `ext` (which carries its dot, ".ART"). The extension
// is the text from the last "." provided no path delimiter ("\", ":" or "/") follows it; a
// name without one gets `ext` appended; an empty `ext` just removes the extension.
std::string replace_extension(const std::string& name, const std::string& ext);

// The chosen name as the messages show it: its UTF-8 form in code page 1251.
std::string file_name_text(const std::filesystem::path& name);

// " (reason)" in code page 1251 for a message about a file, or "" when there is no reason.
std::string reason_text(std::string_view reason);

// The chosen name with its extension replaced by ext (the table's default_ext, code page
// 1251): the extension rule of replace_extension on the name's UTF-8 form.
std::filesystem::path with_default_extension(const std::filesystem::path& name,
                                             const std::string& ext);

} // namespace kaltrix
