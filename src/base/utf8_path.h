#pragma once
// File names as the program's texts hold them, UTF-8, and back, whatever the locale says.
#include <filesystem>
#include <string>
#include <string_view>

namespace kaltrix {

inline std::filesystem::path path_of_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& name) {
    const std::u8string text = name.u8string();
    return {text.begin(), text.end()};
}

} // namespace kaltrix
