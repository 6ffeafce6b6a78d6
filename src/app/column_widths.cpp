/*
 * Keeps column widths by table number in a text file: a [TableN] header, then column=width lines.
 * Loading skips each line it cannot use, while storing writes the file anew from the map alone, so
 * comments or unknown sections in it do not survive.
 */
#include "app/column_widths.h"

#include "base/files.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

namespace kaltrix {
namespace {

constexpr std::string_view section_prefix = "[Table";
// Wider than any screen; a larger number in the file is taken for a damaged line.
constexpr int widest = 100000;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// from_chars accepts no leading blanks, hence the trim, and the end check refuses trailing text: "
// 120 " gives 120, while "12px", an empty text or a number too large for the type gives nothing.
template <class Number>
std::optional<Number> number_of(std::string_view text) {
    text = trimmed(text);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// An unset, empty or relative XDG_STATE_HOME falls back to the settings folder; with that empty
// too, the path returned is empty.
std::filesystem::path column_widths_file(const std::string& settings_dir) {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr) {
        const std::filesystem::path folder(state);
        if (folder.is_absolute()) {
            return folder / "kaltrix" / "columns.ini";
        }
    }
    if (settings_dir.empty()) {
        return {};
    }
    return std::filesystem::path(settings_dir) / "columns.ini";
}

column_widths load_column_widths(const std::filesystem::path& file) {
    column_widths widths;
    const std::optional<std::string> bytes = read_file_bytes(file);
    if (!bytes) {
        return widths;
    }
    std::optional<std::int32_t> table;
    std::string_view rest(*bytes);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        // A last line without a line feed is still read; emptying rest then ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.starts_with('[')) {
            // Any header closes the section before it, so lines under an unknown header are not
            // credited to the previous table.
            table.reset();
            if (line.starts_with(section_prefix) && line.ends_with(']')) {
                // For "[Table12]", 9 characters less the prefix's 6 and the bracket leave 2: "12".
                table = number_of<std::int32_t>(
                    line.substr(section_prefix.size(), line.size() - section_prefix.size() - 1));
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!table || equals == std::string_view::npos) {
            continue;
        }
        const std::optional<int> column = number_of<int>(line.substr(0, equals));
        const std::optional<int> width = number_of<int>(line.substr(equals + 1));
        // Columns count from 1, and a repeated column keeps its last width.
        if (column && width && *column > 0 && *width > 0 && *width <= widest) {
            widths[*table][*column] = *width;
        }
    }
    return widths;
}

bool store_column_widths(const std::filesystem::path& file, const column_widths& widths) {
    std::string text;
    for (const auto& [table, columns] : widths) {
        if (columns.empty()) {
            continue;
        }
        text += std::string(section_prefix) + std::to_string(table) + "]\n";
        for (const auto& [column, width] : columns) {
            text += std::to_string(column) + '=' + std::to_string(width) + '\n';
        }
    }
    // An error here is dropped because the write's own result decides what is returned.
    std::error_code ignored;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    return write_file_replacing(file, text).ok;
}

} // namespace kaltrix
