#pragma once
// Files written and read byte for byte, independently of the code under test.
#include <filesystem>
#include <string>
#include <vector>

namespace kaltrix::test {

// Throws std::runtime_error when the file cannot be written.
void write_plain(const std::filesystem::path& path, const std::string& bytes);
std::string read_plain(const std::filesystem::path& path);
// The names of a folder's entries, sorted.
std::vector<std::string> files_in(const std::filesystem::path& dir);

} // namespace kaltrix::test
