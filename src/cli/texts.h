#pragma once
// The command line's own texts in the user's language: gettext's catalogue "kaltrix-cli"
// (po/ru.po for ru_* locales; the English of the source otherwise). The Parts' messages, which
// the windows show in Russian whatever the locale, never go through here.
//     err << tr("unknown command '{1}'", {word});
#include <initializer_list>
#include <string>
#include <string_view>

namespace kaltrix::cli {

// A text marked for the catalogue where it is defined, translated where it is shown (tr).
constexpr const char* N_(const char* text) {
    return text;
}

// The text in the user's language.
const char* tr(const char* text);
// The text in the user's language with {1}, {2} ... replaced by the arguments.
std::string tr(const char* text, std::initializer_list<std::string_view> arguments);

// Binds the catalogue: beside the program in the build tree (locale/), or in
// ../share/locale/ of an installed one, in the locale the environment names (LC_CTYPE and
// LC_MESSAGES only: numbers keep their dots in the files and reports).
void use_user_language();

} // namespace kaltrix::cli
