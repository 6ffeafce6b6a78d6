#include "base/files.h"

#include "base/utf8_path.h"
#include "text/cp1251.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

namespace kaltrix {

namespace {

// Closes a FILE on every path out; close() reports whether the close itself succeeded.
class file_handle {
public:
    explicit file_handle(std::FILE* f) : f_(f) {}
    ~file_handle() {
        if (f_ != nullptr) {
            std::fclose(f_);
        }
    }
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;

    std::FILE* get() const { return f_; }
    bool close() {
        std::FILE* f = std::exchange(f_, nullptr);
        return f != nullptr && std::fclose(f) == 0;
    }

private:
    std::FILE* f_;
};

// A new file beside `target` that no one else is using: created exclusively ("x") under a
// random name, so that an existing file is never reused or truncated.
std::FILE* create_temporary(const std::filesystem::path& target, std::filesystem::path& temp) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed() ^
                           static_cast<std::uint64_t>(std::hash<std::string>{}(target.string())));
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        temp = target;
        temp += suffix;
        if (std::FILE* f = std::fopen(temp.string().c_str(), "wbx")) {
            return f;
        }
        std::error_code ec;
        if (!std::filesystem::exists(temp, ec)) {
            return nullptr; // not a name clash: the folder refuses new files
        }
    }
    return nullptr;
}

} // namespace

bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp;
    file_handle file(create_temporary(path, temp));
    if (file.get() == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    ok = std::fflush(file.get()) == 0 && ok;
    ok = file.close() && ok;

    std::error_code ec;
    if (ok) {
        // A replaced file keeps its permissions; a new one gets the folder's default.
        const auto old = std::filesystem::status(path, ec);
        if (!ec && std::filesystem::is_regular_file(old)) {
            std::filesystem::permissions(temp, old.permissions(), ec);
        }
        ec.clear();
        std::filesystem::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    }
    return ok;
}

void ignore_file_size_signal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

bool file_replaceable(const std::filesystem::path& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::status(path, ec).type();
    if (type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::not_found) {
        return false; // a folder or a device is not replaced by a file; an unreadable path fails
    }
    std::filesystem::path temp;
    file_handle probe(create_temporary(path, temp));
    if (probe.get() == nullptr) {
        return false;
    }
    probe.close();
    std::filesystem::remove(temp, ec);
    return true;
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    file_handle file(std::fopen(path.string().c_str(), "rb"));
    if (file.get() == nullptr) {
        return std::nullopt;
    }
    // Straight into the result for the size the file has now, then on in chunks in case it
    // is longer than it said (or says nothing, like a pipe).
    std::string bytes;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > 0 && size < (std::uintmax_t{1} << 31)) {
        bytes.resize(static_cast<std::size_t>(size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    }
    if (std::ferror(file.get()) == 0 && std::feof(file.get()) == 0) {
        char chunk[1 << 16];
        std::size_t got = 0;
        do {
            got = std::fread(chunk, 1, sizeof chunk, file.get());
            bytes.append(chunk, got);
        } while (got == sizeof chunk);
    }
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return bytes;
}

std::string replace_extension(const std::string& name, const std::string& ext) {
    const std::size_t cut = name.find_last_of(".\\:/");
    const std::size_t stem_end = cut != std::string::npos && name[cut] == '.' ? cut : name.size();
    return name.substr(0, stem_end) + ext;
}

std::string file_name_text(const std::filesystem::path& name) {
    return utf8_to_cp1251(utf8_of(name));
}

std::filesystem::path with_default_extension(const std::filesystem::path& name,
                                             const std::string& ext) {
    // Every delimiter the rule looks at is ASCII, which UTF-8 never uses inside a character.
    return path_of_utf8(replace_extension(utf8_of(name), cp1251_to_utf8(ext)));
}

} // namespace kaltrix
