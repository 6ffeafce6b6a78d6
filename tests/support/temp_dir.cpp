/*
 * Ties a uniquely named folder to an object's lifetime.
 */
#include "temp_dir.h"
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kaltrix::test {

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kaltrix-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    path_ = pattern;
}

temp_dir::~temp_dir() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace kaltrix::test
