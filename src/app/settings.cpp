/*
 * Finds, reads and edits the settings file as private-profile text, leaving the bytes outside an
 * edited value as they were. split_lines records offsets, find_section and find_key locate a key
 * by them, and profile_get copies the value out or profile_set splices a new one in. The file
 * functions wrap these two with reading and writing the whole file. reload_settings and the
 * store_settings that takes a snapshot must share one settings_snapshot, by which a later reload
 * tells an outside change from the program's own.
 */
#include "app/settings.h"

#include "base/files.h"
#include "base/utf8_path.h"
#include "editor/table_csv.h"
#include "text/cp1251.h"
#include "transfer/transfer_control.h"
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

// A fixed list instead of isspace, whose answer depends on the locale and which may not be given
// the negative char values that code page 1251 letters can have.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Returns a view into the same buffer, never a copy: profile_set computes a name's offset in the
// file from it. Text of blanks alone becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Folds a to z only; letters outside ASCII keep their case, so names that hold them must match
// exactly.
char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Editors that save UTF-8 put a byte order mark before the first line; it is no part of
// that line, and stays in the file.
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// With the mark left in, the first line would not begin with '[' and its section would not be
// found.
std::size_t first_line_start(std::string_view text) {
    return text.starts_with(utf8_bom) ? utf8_bom.size() : 0;
}

// One line of the file: [begin, content_end) is its text, [content_end, end) its line end
// (CR LF, LF or CR; empty for a last line without one).
struct line {
    std::size_t begin;
    std::size_t content_end;
    std::size_t end;
};

// "a=1\r\nb" gives {0, 3, 5} and {5, 6, 6}: equal last offsets mean the line has no line end,
// which profile_set tests before it appends. A line end at the very end of the text starts no
// further empty line.
std::vector<line> split_lines(std::string_view text) {
    std::vector<line> lines;
    std::size_t pos = first_line_start(text);
    while (pos < text.size()) {
        std::size_t stop = pos;
        while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r') {
            ++stop;
        }
        std::size_t next = stop;
        if (next < text.size()) {
            // CR LF is taken as one line end; counted singly it would put an empty line between
            // every two lines.
            next +=
                (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        }
        lines.push_back({pos, stop, next});
        pos = next;
    }
    return lines;
}

std::string_view content(std::string_view text, const line& l) {
    return text.substr(l.begin, l.content_end - l.begin);
}

// The name of a section header line ("[name]", text after "]" ignored), or nothing.
std::optional<std::string_view> section_name(std::string_view line_text) {
    const std::string_view s = trim(line_text);
    if (s.empty() || s.front() != '[') {
        return std::nullopt;
    }
    // "[A] x" names section A. "[A" without the bracket is no header, so it does not end the
    // section it stands in.
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trim(s.substr(1, close - 1));
}

// A key line of a section: its name, and where its value lies in the file, if it has "=".
struct key_line {
    std::string_view name;
    // When false, the two offsets below are 0 and mean nothing.
    bool has_value;
    std::size_t value_begin; // trimmed value, offsets into the file text
    std::size_t value_end;
};

std::optional<key_line> parse_key(std::string_view text, const line& l) {
    const std::string_view s = content(text, l);
    const std::string_view t = trim(s);
    if (t.empty() || t.front() == ';') {
        return std::nullopt; // blank line or comment
    }
    // The first '=' divides the line: "a=b=c" is the name "a" with the value "b=c". A ';' starts a
    // comment only at the front of a line, so in "a=1 ;x" it belongs to the value.
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) {
        return key_line{t, false, 0, 0};
    }
    // For "K = 7 " starting at offset 10, vb goes from 13 to 14 and ve from 16 to 15, leaving just
    // the "7". With an empty value both meet at the end of the line, where profile_set can insert.
    std::size_t vb = l.begin + eq + 1;
    std::size_t ve = l.content_end;
    while (vb < ve && is_blank(text[vb])) {
        ++vb;
    }
    while (ve > vb && is_blank(text[ve - 1])) {
        --ve;
    }
    return key_line{trim(s.substr(0, eq)), true, vb, ve};
}

// Lines [first, last) of the first section with the given name; nothing when it is absent.
struct section_range {
    // Kept beside the range because a section without lines of its own takes its first key right
    // after the header.
    std::size_t header;
    std::size_t first;
    std::size_t last;
};

// A later section with the same name is not looked at. The range ends at the next header of any
// name, or at the end of the file.
std::optional<section_range> find_section(std::string_view text, const std::vector<line>& lines,
                                          std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = section_name(content(text, lines[i]));
        if (!name || !same_name(*name, section)) {
            continue;
        }
        std::size_t j = i + 1;
        while (j < lines.size() && !section_name(content(text, lines[j]))) {
            ++j;
        }
        return section_range{i, i + 1, j};
    }
    return std::nullopt;
}

struct found_key {
    std::size_t index;
    key_line key;
};

// The first line with the name wins, even one without '='; a later duplicate that has a value is
// then not reached.
std::optional<found_key> find_key(std::string_view text, const std::vector<line>& lines,
                                  const section_range& range, std::string_view key) {
    for (std::size_t i = range.first; i < range.last; ++i) {
        const auto k = parse_key(text, lines[i]);
        if (k && same_name(k->name, key)) {
            return found_key{i, *k};
        }
    }
    return std::nullopt;
}

// What the caller's buffer receives from a value or a default.
std::string finish_value(std::string_view value, std::size_t max_chars) {
    // Takes off one matching pair of quotes and keeps the blanks inside them. A lone quote is
    // shorter than two characters and stays, and so does a pair of different quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // A zero byte ends the value, as it would end a C string.
    const std::size_t zero = value.find('\0');
    if (zero != std::string_view::npos) {
        value = value.substr(0, zero);
    }
    // The limit counts bytes after the quotes are gone: "abcd" in quotes with a limit of 3 gives
    // abc.
    return std::string(value.substr(0, max_chars));
}

// A path that cannot be examined counts as absent, and so does a folder.
bool file_exists(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec) && !fs::is_directory(file, ec);
}

std::optional<std::string> read_whole_file(const fs::path& file) {
    return read_file_bytes(file);
}

std::string directory_text(const fs::path& dir) {
    return utf8_to_cp1251(utf8_of(dir));
}

struct default_key {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// The keys of a new file, in the order in which they are written. Directory, which follows
// them, takes the current directory.
constexpr std::array<default_key, 16> new_file_keys{{
    {"Communication", "ServerIP", default_relay_address},
    {"Communication", "ID_DEV", ""},
    {"TypeECR", "ECR", "0"},
    {"Reports", "Art", "RepArt.dat"},
    {"Reports", "Otd", "RepOtd.dat"},
    {"Reports", "Grp", "RepGrp.dat"},
    {"Reports", "Operat", "RepOperat.dat"},
    {"Reports", "Nalog", "RepNalog.dat"},
    {"Reports", "Opl", "RepOpl.dat"},
    {"Reports", "Operac", "RepOperac.dat"},
    {"Reports", "EKL", "EKL.dat"},
    {"Reports", "Adm1", "RepAdm1.dat"},
    {"Reports", "Adm2", "RepAdm2.dat"},
    {"Reports", "Adm3", "RepAdm3.dat"},
    {"Reports", "Numoper", "RepNum.dat"},
    {"Reports", "Regist", "RepReg.dat"},
}};

} // namespace

std::string profile_get(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view fallback, std::size_t max_chars) {
    const std::vector<line> lines = split_lines(text);
    if (const auto range = find_section(text, lines, section)) {
        // "K=" has a value, the empty one, and returns that; the fallback serves for a missing
        // section, a missing key or a name without '='.
        if (const auto found = find_key(text, lines, *range, key); found && found->key.has_value) {
            return finish_value(
                text.substr(found->key.value_begin, found->key.value_end - found->key.value_begin),
                max_chars);
        }
    }
    // Drops trailing spaces from the fallback, but not tabs. It then passes through finish_value
    // like a value from the file, so quotes and the limit apply to it too.
    while (!fallback.empty() && fallback.back() == ' ') {
        fallback.remove_suffix(1);
    }
    return finish_value(fallback, max_chars);
}

std::string profile_set(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    // These offsets belong to `text`, and fit `out` only while the two are equal. Each path below
    // therefore makes its change to existing text just once and returns.
    const std::vector<line> lines = split_lines(text);
    const std::string entry = std::string(trim(key)) + "=" + std::string(value);
    std::string out(text);

    const auto range = find_section(text, lines, section);
    if (!range) {
        // Without the added line end the new header would continue the last line: "a=1" becomes
        // "a=1", then "[S]" on a line of its own. Empty text has no lines and needs none.
        if (!lines.empty() && lines.back().end == lines.back().content_end) {
            out += "\r\n"; // the last line had no line end
        }
        out += "[" + std::string(trim(section)) + "]\r\n" + entry + "\r\n";
        return out;
    }

    if (const auto found = find_key(text, lines, *range, key)) {
        // Replaces the trimmed value alone, so "K = 7" set to 8 becomes "K = 8" with its spacing
        // kept. Quotes around the old value lie inside the range and go with it.
        if (found->key.has_value) {
            out.replace(found->key.value_begin, found->key.value_end - found->key.value_begin,
                        value);
        } else {
            // "name" alone: it becomes "name=value", keeping the file's spelling of the name.
            const std::size_t at = static_cast<std::size_t>(found->key.name.data() - text.data());
            // The offset is a difference of pointers, which works because the name is a view into
            // `text` itself.
            out.replace(at, found->key.name.size(),
                        std::string(found->key.name) + "=" + std::string(value));
        }
        return out;
    }

    // New key: after the section's last non-blank line, so that blank lines which separate
    // it from the next section stay where they are.
    std::size_t last = range->header;
    // For the lines "[A]", "x=1", "" and "[B]", `last` ends at "x=1" and the new key goes before
    // the blank line. Comment lines count as text; with no text at all, `last` stays at the
    // header.
    for (std::size_t i = range->first; i < range->last; ++i) {
        if (!trim(content(text, lines[i])).empty()) {
            last = i;
        }
    }
    const line& after = lines[last];
    if (after.end == after.content_end) {
        out.insert(after.end, "\r\n" + entry + "\r\n");
    } else {
        out.insert(after.end, entry + "\r\n");
    }
    return out;
}

std::string read_profile_string(const fs::path& file, std::string_view section,
                                std::string_view key, std::string_view fallback,
                                std::size_t max_chars) {
    // A missing or unreadable file reads as empty text, so the caller gets the fallback and cannot
    // tell the cases apart.
    const std::string text = read_whole_file(file).value_or(std::string());
    return profile_get(text, section, key, fallback, max_chars);
}

bool write_profile_string(const fs::path& file, std::string_view section, std::string_view key,
                          std::string_view value) {
    std::string text;
    const bool existed = file_exists(file);
    if (existed) {
        auto old = read_whole_file(file);
        if (!old) {
            return false; // never replace a file that could not be read
        }
        text = std::move(*old);
    }
    const std::string updated = profile_set(text, section, key, value);
    // An unchanged value leaves the file unopened for writing, which keeps its time and succeeds
    // even where writing is not allowed.
    if (existed && updated == text) {
        return true;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(updated.data(), static_cast<std::streamsize>(updated.size()));
    // Brings a write error out now, so that the returned state includes it; closing in the
    // destructor would lose it.
    out.flush();
    return static_cast<bool>(out);
}

transfer_settings load_transfer_settings(const fs::path& settings_file) {
    transfer_settings values;
    if (settings_file.empty()) {
        return values;
    }
    // Read once, so that all the values below come from the same state of the file.
    const std::string text = read_whole_file(settings_file).value_or(std::string());
    constexpr std::size_t flag_limit = 8;
    // Exactly "1" switches a flag on; "true", "01" or an empty value leave it off. The same holds
    // for the other two flags.
    values.gather_writes =
        profile_get(text, "Communication", "GatherWrites", "0", flag_limit) == "1";
    values.write_changed_only =
        profile_get(text, "Communication", "WriteChangedOnly", "0", flag_limit) == "1";
    // A text that csv_separator_of does not accept gives the comma, just as a missing key does.
    values.csv_separator =
        csv_separator_of(profile_get(text, "Communication", "CsvSeparator", ",", flag_limit))
            .value_or(',');
    values.verify_writes =
        profile_get(text, "Communication", "VerifyWrites", "0", flag_limit) == "1";
    const std::string ahead = profile_get(text, "Communication", "ReadAhead", "1", flag_limit);
    // One digit from 1 up to the limit. Anything else, such as "0" or "12", leaves the default of
    // transfer_settings.
    if (ahead.size() == 1 && ahead[0] >= '1' && ahead[0] <= '0' + read_ahead_limit) {
        values.read_ahead = ahead[0] - '0';
    }
    constexpr std::size_t folder_limit = 1024;
    const std::string backup = profile_get(text, "Communication", "BackupDir", "", folder_limit);
    if (!backup.empty()) {
        // A relative folder is taken from the settings file's folder: "bak" with settings in
        // /home/u/cfg gives /home/u/cfg/bak. The path is built in UTF-8 for the test, while the
        // stored text stays in code page 1251.
        const fs::path folder = path_of_utf8(cp1251_to_utf8(backup));
        values.backup_dir =
            folder.is_absolute() ? backup : utf8_to_cp1251(settings_dir_of(settings_file)) + backup;
    }
    return values;
}

// Collects everything the search depends on, so that find_settings_file needs no environment. An
// unset variable and an empty one look the same from here on.
settings_search settings_search_here(std::string config_option) {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): at start-up
        return std::string(value != nullptr ? value : "");
    };
    settings_search where;
    where.option = std::move(config_option);
    where.variable = variable("KALTRIX_CONFIG");
    where.xdg_config_home = variable("XDG_CONFIG_HOME");
    where.home = variable("HOME");
    // If the current directory cannot be had, the folder stays empty and the search goes on
    // without it.
    std::error_code ec;
    where.starting_folder = fs::current_path(ec);
    return where;
}

settings_place find_settings_file(const settings_search& where) {
    // A relative name is made absolute now, before a dialog can move the current directory.
    const auto from_start = [&where](const std::string& name) {
        const fs::path file = path_of_utf8(name);
        return file.is_absolute() || where.starting_folder.empty()
                   ? file.lexically_normal()
                   : (where.starting_folder / file).lexically_normal();
    };
    // An option, then the variable, decide at once, whether or not the file exists: a missing one
    // is made later by load_settings under the name given.
    if (!where.option.empty()) {
        return {from_start(where.option), settings_origin::option};
    }
    if (!where.variable.empty()) {
        return {from_start(where.variable), settings_origin::variable};
    }
    const fs::path here =
        where.starting_folder.empty() ? fs::path() : where.starting_folder / settings_file_name;
    // The starting folder counts only if the file is already there; otherwise the user's
    // configuration folder is preferred for a new one.
    if (!here.empty() && file_exists(here)) {
        return {here, settings_origin::starting_folder};
    }
    fs::path config = path_of_utf8(where.xdg_config_home);
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of .config under HOME, which has to
    // be absolute as well.
    if (!config.is_absolute()) {
        const fs::path home = path_of_utf8(where.home);
        config = home.is_absolute() ? home / ".config" : fs::path();
    }
    if (config.empty()) {
        // No configuration folder can be named, so the starting folder serves even without a file.
        // `here` may itself be empty; load_settings then returns its defaults.
        return {here, settings_origin::starting_folder};
    }
    return {(config / "kaltrix" / settings_file_name).lexically_normal(),
            settings_origin::user_config};
}

std::string settings_dir_of(const fs::path& settings_file) {
    if (settings_file.empty()) {
        return std::string();
    }
    std::string dir = utf8_of(settings_file.parent_path());
    // Callers append names to this text directly, so it must end in a separator. The root folder
    // already does, and gets no second one.
    if (dir.empty() || dir.back() != static_cast<char>(fs::path::preferred_separator)) {
        dir += static_cast<char>(fs::path::preferred_separator);
    }
    return dir;
}

connection_settings load_settings(const fs::path& settings_file) {
    connection_settings values;
    if (settings_file.empty()) {
        return values; // nowhere to look: nothing can be read or created
    }
    if (file_exists(settings_file)) {
        values.address = read_profile_string(settings_file, "Communication", "ServerIP",
                                             default_relay_address, server_ip_limit);
        values.identifier =
            read_profile_string(settings_file, "Communication", "ID_DEV", "", id_dev_limit);
        return values;
    }
    // A new file; what it now holds is read at the next activation, not this one. Its folder
    // may be new too (~/.config/kaltrix at the first start).
    std::error_code ec;
    // The error is not examined: without the folder the writes below fail as well, and the
    // defaults are returned in either case.
    fs::create_directories(settings_file.parent_path(), ec);
    // Each call reads the file again and adds one key, so the order of the array becomes the order
    // in the file. Directory comes after the loop because its value is known only at run time.
    for (const default_key& k : new_file_keys) {
        write_profile_string(settings_file, k.section, k.key, k.value);
    }
    write_profile_string(settings_file, "Reports", "Directory",
                         directory_text(fs::current_path(ec)));
    return values;
}

bool settings_file_writable(const fs::path& settings_file) {
    // Opening for append would create a missing file, so its existence is tested first.
    if (settings_file.empty() || !file_exists(settings_file)) {
        return false;
    }
    // Opened for appending and closed again: the bytes and their times stay as they were.
    const std::ofstream out(settings_file, std::ios::binary | std::ios::app);
    return out.is_open();
}

std::string settings_not_writable_message(const fs::path& settings_file) {
    return cp("Невозможно записать файл настроек ") + utf8_to_cp1251(utf8_of(settings_file)) +
           cp(": настройки не будут сохранены.");
}

bool store_settings(const fs::path& settings_file, const connection_settings& values) {
    if (settings_file.empty()) {
        return false; // never loaded: the edits hold nothing from the file, keep it as it is
    }
    // Both results are computed before they are combined, so a failure on the address does not
    // keep the identifier from being tried.
    const bool address =
        write_profile_string(settings_file, "Communication", "ServerIP", values.address);
    const bool identifier =
        write_profile_string(settings_file, "Communication", "ID_DEV", values.identifier);
    return address && identifier;
}

link_settings load_link_settings(const fs::path& settings_file, int fallback_port) {
    link_settings link;
    link.port = fallback_port;
    if (settings_file.empty() || !file_exists(settings_file)) {
        return link;
    }
    const std::string text = read_whole_file(settings_file).value_or(std::string());
    const std::string port = profile_get(text, "Communication", "Port", "", port_limit);
    // A missing or empty Port= keeps fallback_port, but a bad one gives 0 instead: "80a", "0" and
    // "70000" all do, so a typing error does not quietly pass for the default.
    if (!port.empty()) {
        int value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        const bool whole = error == std::errc() && end == port.data() + port.size();
        link.port = whole && value >= 1 && value <= 65535 ? value : 0;
    }
    // An absolute name replaces the folder when the two paths are joined, so it is used as it
    // stands.
    const std::string trace = profile_get(text, "Diagnostics", "TraceFile", "", trace_file_limit);
    if (!trace.empty()) {
        // From the settings file's folder, wherever the current directory is.
        link.trace_file = settings_file.parent_path() / path_of_utf8(cp1251_to_utf8(trace));
    }
    return link;
}

namespace {

// `bytes` is empty when the file could not be read, which makes the next reload_settings load
// again rather than compare.
settings_snapshot snapshot_of(const fs::path& settings_file) {
    if (settings_file.empty()) {
        return {};
    }
    return {settings_file, read_whole_file(settings_file)};
}

} // namespace

std::optional<connection_settings> reload_settings(const fs::path& settings_file,
                                                   settings_snapshot& last) {
    // Compares contents, not times: a file saved again with the same bytes counts as unchanged.
    // nullopt tells the caller to keep the values it has.
    if (!settings_file.empty() && last.bytes && last.file == settings_file) {
        if (snapshot_of(settings_file).bytes == last.bytes) {
            return std::nullopt;
        }
    }
    // Has to be asked before load_settings, which may create the file and so change the answer.
    const bool existed = !settings_file.empty() && file_exists(settings_file);
    const connection_settings values = load_settings(settings_file);
    // A file made just now was not read into the edits: the next activation reads it.
    last = existed ? snapshot_of(settings_file) : settings_snapshot{};
    return values;
}

bool store_settings(const fs::path& settings_file, const connection_settings& values,
                    settings_snapshot& last) {
    const bool stored = store_settings(settings_file, values);
    // Taken after the write, so that the next reload_settings does not mistake these bytes for a
    // change made elsewhere. It is taken after a failed store too.
    last = snapshot_of(settings_file);
    return stored;
}

} // namespace kaltrix
