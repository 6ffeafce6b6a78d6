/*
 * Looks messages up through gettext and fills their numbered placeholders; until use_user_language
 * has run to its end, each lookup hands back the text it was given.
 */
#include "cli/texts.h"

#include <clocale>
#include <filesystem>
#include <libintl.h>
#include <system_error>

namespace kaltrix::cli {

namespace {

constexpr const char* domain = "kaltrix-cli";
bool bound = false;

} // namespace

const char* tr(const char* text) {
    // Unbound (the tests that run commands in their own process) means the source's English.
    return bound ? ::dgettext(domain, text) : text;
}

std::string tr(const char* text, std::initializer_list<std::string_view> arguments) {
    const std::string_view pattern = tr(text);
    std::string result;
    // One pass over the pattern, so braces inside an inserted argument are not expanded again.
    // Only a single digit 1 to 9 counts: "{10}", or "{3}" with two arguments, is copied as it
    // stands.
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '{' && at + 2 < pattern.size() && pattern[at + 2] == '}' &&
            pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[at + 1] - '1');
            if (index < arguments.size()) {
                result += *(arguments.begin() + index);
                // With the loop's own step this passes the three characters of "{1}".
                at += 2;
                continue;
            }
        }
        result += pattern[at];
    }
    return result;
}

void use_user_language() {
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // Without the program's path, bound stays false and texts remain English.
    if (ec) {
        return;
    }
    fs::path dir = program.parent_path() / "locale";
    if (!fs::is_directory(dir, ec)) {
        // For /usr/bin/x this gives /usr/share/locale.
        dir = program.parent_path().parent_path() / "share" / "locale";
    }
    ::bindtextdomain(domain, dir.c_str());
    ::bind_textdomain_codeset(domain, "UTF-8");
    bound = true;
}

} // namespace kaltrix::cli
