/*
 * Moves whole files between disk and strings in binary mode, so line ends stay untouched, and
 * lists a folder's entries.
 */
#include "plain_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kaltrix::test {

void write_plain(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string read_plain(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    if (in) {
        bytes << in.rdbuf();
    }
    return bytes.str();
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no guaranteed order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kaltrix::test
