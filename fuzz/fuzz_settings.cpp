// Kaltrix.ini as anyone may have left it: every key reads within its limit, and a key written
// reads back as written while every other byte of the file, and so every other key, stays.
//
// Input layout:
//   byte 0      the key written: 0 ... 16 the program's keys, above that a key of the file
//   byte 1      n, the length of the value written
//   n bytes     the value (made one that can read back: no line break or zero byte, no blank
//               at either end, not in quotes)
//   the rest    the file
#include "app/settings.h"

#include "fuzz_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kaltrix;

using fuzz_support::check;

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
constexpr std::string_view bom = "\xEF\xBB\xBF";

struct key_ref {
    std::string section;
    std::string key;
    std::size_t limit = unlimited;
};

// What the program reads and writes, with its read limits.
const std::array<key_ref, 17> program_keys{{
    {"Communication", "ServerIP", server_ip_limit},
    {"Communication", "ID_DEV", id_dev_limit},
    {"TypeECR", "ECR", ecr_limit},
    {"Reports", "Art", report_limit},
    {"Reports", "Otd", report_limit},
    {"Reports", "Grp", report_limit},
    {"Reports", "Operat", report_limit},
    {"Reports", "Nalog", report_limit},
    {"Reports", "Opl", report_limit},
    {"Reports", "Operac", report_limit},
    {"Reports", "EKL", report_limit},
    {"Reports", "Adm1", report_limit},
    {"Reports", "Adm2", report_limit},
    {"Reports", "Adm3", report_limit},
    {"Reports", "Numoper", report_limit},
    {"Reports", "Regist", report_limit},
    {"Reports", "Directory", report_limit},
}};

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    a = trim(a);
    b = trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto up = [](char c) {
                   return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
               };
               return up(x) == up(y);
           });
}

std::size_t body_start(std::string_view text) {
    return text.starts_with(bom) ? bom.size() : 0;
}

// The file's lines as [begin, end) of their text, line ends left out.
std::vector<std::pair<std::size_t, std::size_t>> lines_of(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t pos = body_start(text);
    while (pos < text.size()) {
        std::size_t stop = text.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos) {
            stop = text.size();
        }
        lines.emplace_back(pos, stop);
        pos = stop;
        if (pos < text.size()) {
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
        }
    }
    return lines;
}

// The key name of a line, as the reader sees one ("name=value" or "name" alone), or nothing
// for a blank line, a comment or a section header.
std::optional<std::string_view> key_name(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || (t.front() == '[' && t.find(']') != t.npos)) {
        return std::nullopt;
    }
    return trim(line.substr(0, line.find('=')));
}

// Every key line of every section, as (section, key) pairs, at most 24 of them.
std::vector<key_ref> keys_of(std::string_view text) {
    std::vector<key_ref> keys;
    std::optional<std::string> section;
    for (const auto& [begin, end] : lines_of(text)) {
        const std::string_view line = text.substr(begin, end - begin);
        const std::string_view t = trim(line);
        if (!t.empty() && t.front() == '[' && t.find(']') != t.npos) {
            section = std::string(trim(t.substr(1, t.find(']') - 1)));
            continue;
        }
        const auto name = key_name(line);
        if (section && name && keys.size() < 24) {
            keys.push_back({*section, std::string(*name), unlimited});
        }
    }
    return keys;
}

// A value that reads back byte for byte: what the reader would take off is not there.
std::string readable_value(std::string_view raw) {
    std::string value;
    for (const char c : raw) {
        if (c != '\0' && c != '\r' && c != '\n') {
            value += c;
        }
    }
    value = std::string(trim(value));
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        value.front() = 'q';
    }
    return value;
}

void check_read(std::string_view text, const key_ref& k) {
    static constexpr std::string_view fallback = "fallback value ";
    const std::string all = profile_get(text, k.section, k.key, fallback, unlimited);
    check(all.find('\0') == std::string::npos, "a value holds no zero byte");
    check(text.find(all) != std::string_view::npos || fallback.starts_with(all),
          "a value comes from the file or is the fallback");
    if (k.limit != unlimited) {
        const std::string cut = profile_get(text, k.section, k.key, fallback, k.limit);
        check(cut == all.substr(0, k.limit), "a value is cut to its limit, nothing else");
    }
    if (!text.starts_with(bom)) {
        check(profile_get(std::string(bom) + std::string(text), k.section, k.key, fallback,
                          unlimited) == all,
              "a byte order mark in front changes no value");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t value_size = std::min<std::size_t>(data[1], size - 2);
    const std::string_view raw_value(reinterpret_cast<const char*>(data + 2), value_size);
    // An exact copy, so that any read past the file's bytes is caught by ASan.
    const std::vector<char> file(data + 2 + value_size, data + size);
    const std::string_view text(file.data(), file.size());

    const std::vector<key_ref> found = keys_of(text);
    for (const key_ref& k : program_keys) {
        check_read(text, k);
    }
    for (const key_ref& k : found) {
        check_read(text, k);
    }

    // The key to write. A name of the file that starts with "[" could turn into a section
    // header with the value's "]": the program never writes such a name.
    key_ref target = program_keys[data[0] % program_keys.size()];
    if (data[0] >= program_keys.size() && !found.empty()) {
        const key_ref& k = found[(data[0] - program_keys.size()) % found.size()];
        if (!k.key.starts_with('[')) {
            target = k;
        }
    }
    const std::string value = readable_value(raw_value);
    const std::string out = profile_set(text, target.section, target.key, value);

    check(profile_get(out, target.section, target.key, "\x01", unlimited) == value,
          "the value written reads back");
    check(profile_set(out, target.section, target.key, value) == out,
          "writing the same value again changes nothing");
    if (!text.starts_with(bom)) {
        check(profile_set(std::string(bom) + std::string(text), target.section, target.key,
                          value) == std::string(bom) + out,
              "a byte order mark in front stays in front and changes nothing else");
    }

    // Every other byte stays: the file and the result differ in one place, where at most
    // part of one line of the file gave way, and that line was the key's.
    std::size_t prefix = 0;
    while (prefix < text.size() && prefix < out.size() && text[prefix] == out[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < text.size() - prefix && suffix < out.size() - prefix &&
           text[text.size() - 1 - suffix] == out[out.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::string_view removed = text.substr(prefix, text.size() - prefix - suffix);
    check(removed.find_first_of("\r\n") == std::string_view::npos, "no line of the file goes");
    if (!removed.empty()) {
        check(prefix >= body_start(text), "the byte order mark stays");
        std::size_t line_begin = prefix;
        while (line_begin > body_start(text) && text[line_begin - 1] != '\r' &&
               text[line_begin - 1] != '\n') {
            --line_begin;
        }
        std::size_t line_end = text.find_first_of("\r\n", prefix);
        if (line_end == std::string_view::npos) {
            line_end = text.size();
        }
        const auto name = key_name(text.substr(line_begin, line_end - line_begin));
        check(name && same_name(*name, target.key), "only the key's own line changes");
        const std::string_view added =
            std::string_view(out).substr(prefix, out.size() - prefix - suffix);
        check(added.find_first_of("\r\n") == std::string_view::npos,
              "a value replaced in its line adds no line");
    }

    // And so every other key reads as before.
    for (const key_ref& k : found) {
        if (same_name(k.section, target.section) && same_name(k.key, target.key)) {
            continue;
        }
        check(profile_get(out, k.section, k.key, "\x01", unlimited) ==
                  profile_get(text, k.section, k.key, "\x01", unlimited),
              "every other key keeps its value");
    }
    return 0;
}
