/*
 * Turns a register's tables into profile.ini text and back, and puts a folder of table files in
 * place as one unit. On the way out, profile_entry_of describes a table and format_profile_ini
 * writes the list of entries. On the way in, load_profile has parse_profile_ini check the text
 * against the catalogue first, then opens the files it names, so a bad list is refused before a
 * table file is read. A profile_folder needs create() before files are put in temporary(), and
 * commit() last; destroyed without it, the folder removes what was gathered.
 */
#include "app/register_profile.h"

#include "app/settings.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "editor/table_file.h"
#include "logo/logo_codec.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"
#include "transfer/writing.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h> // AT_FDCWD, for renameat2 of <cstdio>
#include <random>
#include <system_error>
#include <utility>

namespace kaltrix {

namespace {

namespace fs = std::filesystem;

// Bytes kept of a profile.ini value. profile_get cuts a longer one without reporting it, so the
// checks below see the cut text.
constexpr std::size_t value_limit = 499;
constexpr std::string_view profile_section = "Profile";

std::string table_section(std::int32_t number) {
    return "Table " + std::to_string(number);
}

// The whole text has to be the number: "12" gives 12, while "", " 12", "+12", "12a" and a number
// beyond 32 bits give nothing. A minus sign is accepted, so callers test the range themselves.
std::optional<std::int32_t> whole_number(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A file name profile.ini may give: a plain name in the folder, never a path out of it.
bool plain_file_name(std::string_view name) {
    // "." and ".." contain no separator, so they need tests of their own. profile.ini is refused
    // because a table cannot share the file that lists it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos && name != profile_ini_name;
}

// Comparing two profile_entry values compares this text, so the order of the flags and the single
// spaces are part of its meaning.
std::string access_text(const prava& flags) {
    return std::to_string(flags.get_first_flag()) + ' ' +
           std::to_string(flags.get_write_permitted()) + ' ' +
           std::to_string(flags.get_third_flag()) + ' ' + std::to_string(flags.get_fourth_flag());
}

profile_reading refused(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

} // namespace

// Linear search. The pointer goes into `tables` and is good until that vector changes; nullptr
// when the number is not listed.
const profile_entry* register_profile::find(std::int32_t number) const {
    const auto it = std::find_if(tables.begin(), tables.end(),
                                 [number](const profile_entry& e) { return e.number == number; });
    return it == tables.end() ? nullptr : &*it;
}

std::string profile_file_name(const t& table) {
    char digits[16];
    // Pads to at least three digits: 4 gives "004", 136 stays "136". Sixteen bytes hold any 32-bit
    // number with its sign and the closing zero.
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(table.get_table_number()));
    const std::string& ext = table.get_default_ext();
    return digits + (ext.empty() ? std::string(".txt") : cp1251_to_utf8(ext));
}

profile_entry profile_entry_of(const t& table, std::int32_t records) {
    // A table's title is the text of its list item.
    std::string title;
    // The first catalogue entry with this number gives the title; without one the title stays
    // empty.
    for (const catalogue_entry& entry : catalogue_entries()) {
        if (entry.table_number == table.get_table_number()) {
            title = utf8_to_cp1251(entry.item_text);
            break;
        }
    }
    return {table.get_table_number(), std::move(title), records, access_text(table),
            profile_file_name(table)};
}

std::string profile_time_now() {
    // gmtime_r fills the local `utc` instead of a buffer shared with other callers. The result has
    // 20 characters, which fit `text` with the closing zero.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Entries are written in the order of profile.tables, without sorting: tables 0 and 4 give
// "Tables=0,4", then [Table 0] and [Table 4]. The section name has to come from table_section, as
// the parser looks it up by the same function.
std::string format_profile_ini(const register_profile& profile) {
    std::string numbers;
    for (const profile_entry& entry : profile.tables) {
        numbers += (numbers.empty() ? "" : ",") + std::to_string(entry.number);
    }
    std::string text = "[Profile]\r\nIdentifier=" + profile.identifier +
                       "\r\nVersion=" + profile.version + "\r\nTime=" + profile.time +
                       "\r\nTables=" + numbers + "\r\n";
    for (const profile_entry& entry : profile.tables) {
        text += "\r\n[" + table_section(entry.number) +
                "]\r\nNumber=" + std::to_string(entry.number) + "\r\nTitle=" + entry.title +
                "\r\nRecords=" + std::to_string(entry.records) + "\r\nAccess=" + entry.access +
                "\r\nFile=" + entry.file + "\r\n";
    }
    return text;
}

// Tables= drives the reading: a [Table N] section it does not name is passed over. The first
// problem ends the parse. Identifier, Version and Time are taken as they stand, empty when absent.
profile_reading parse_profile_ini(std::string_view text) {
    const auto get = [text](std::string_view section, std::string_view key) {
        return profile_get(text, section, key, "", value_limit);
    };
    register_profile profile;
    profile.identifier = get(profile_section, "Identifier");
    profile.version = get(profile_section, "Version");
    profile.time = get(profile_section, "Time");
    const std::string numbers = get(profile_section, "Tables");
    if (numbers.empty()) {
        return refused("profile.ini names no table (Tables= of [Profile])");
    }
    const catalogue tables;
    std::string_view rest = numbers;
    while (!rest.empty()) {
        // "0,4,136" gives the word "0" and leaves "4,136"; the last word has no comma, so it takes
        // everything and empties `rest`. An empty word, as in "0,,4", or one with a blank, as in
        // "0, 4", fails whole_number and is refused.
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        const std::optional<std::int32_t> number = whole_number(word);
        // A word that is no number and a number outside the catalogue both end as nullptr, so past
        // the refusal below `number` is known to hold a value.
        const t* table = number ? tables.find_number(*number) : nullptr;
        if (table == nullptr) {
            return refused("profile.ini: '" + cp1251_to_utf8(word) +
                           "' in Tables= is no table of the catalogue");
        }
        if (profile.find(*number) != nullptr) {
            return refused("profile.ini names table " + std::to_string(*number) + " twice");
        }
        const std::string section = table_section(*number);
        profile_entry entry;
        entry.number = *number;
        entry.title = get(section, "Title");
        entry.access = get(section, "Access");
        entry.file = get(section, "File");
        const std::optional<std::int32_t> listed = whole_number(get(section, "Number"));
        const std::optional<std::int32_t> records = whole_number(get(section, "Records"));
        // The logo's record count depends on the size of its picture, so its bound is the count of
        // the largest picture; other tables are bounded by the catalogue's own count.
        const std::int32_t most = *number == logo_table_number
                                      ? logo_record_count(logo_max_width, logo_max_height)
                                      : table->get_record_count();
        // Compares two optionals: a missing or malformed Number= is empty and so differs from
        // `number`, just as a wrong number does.
        if (listed != number) {
            return refused("profile.ini: [" + section +
                           "] lacks Number=" + std::to_string(*number));
        }
        if (!records || *records < 0 || *records > most) {
            return refused("profile.ini: Records= of [" + section + "] needs a number from 0 to " +
                           std::to_string(most));
        }
        if (!plain_file_name(entry.file)) {
            return refused("profile.ini: File= of [" + section +
                           "] needs a file name in the "
                           "profile's folder");
        }
        entry.records = *records;
        profile.tables.push_back(std::move(entry));
    }
    // Makes the order independent of Tables=: "136,0" ends as 0, 136. Two profiles with the same
    // entries therefore compare equal however their lists were ordered.
    std::sort(profile.tables.begin(), profile.tables.end(),
              [](const profile_entry& a, const profile_entry& b) { return a.number < b.number; });
    return {std::move(profile), {}};
}

profile_reading load_profile(const fs::path& dir) {
    const std::string folder = utf8_of(dir);
    const std::optional<std::string> ini =
        read_file_bytes(dir / fs::path(std::string(profile_ini_name)));
    if (!ini) {
        return refused(folder + " holds no profile: cannot read " + std::string(profile_ini_name));
    }
    profile_reading reading = parse_profile_ini(*ini);
    if (!reading.profile) {
        // The parser's texts start with "profile.ini", so the folder and a slash in front make the
        // full path of the file.
        reading.problem = folder + "/" + reading.problem;
        return reading;
    }
    const catalogue tables;
    for (const profile_entry& entry : reading.profile->tables) {
        const fs::path file = dir / path_of_utf8(entry.file);
        const std::string name = folder + "/" + entry.file;
        // The picture is no table text, so the record check below does not apply to it; its
        // presence is all that is tested.
        if (entry.number == logo_table_number) {
            std::error_code ec;
            if (!fs::is_regular_file(file, ec)) {
                return refused("the profile is incomplete: " + name + " is missing");
            }
            continue;
        }
        const std::optional<std::string> bytes = read_file_bytes(file);
        if (!bytes) {
            return refused("the profile is incomplete: " + name + " is missing");
        }
        // Cannot be nullptr: parse_profile_ini refused every number that the catalogue does not
        // have.
        const t& table = *tables.find_number(entry.number);
        const table_file_contents contents = inspect_table_file(*bytes, table.get_column_count());
        if (!contents.text) {
            return refused(name + " does not fit table " + std::to_string(entry.number) +
                           ": it is no table text file");
        }
        // The counts must be equal: a file with fewer records than listed is refused just like one
        // with more.
        if (contents.records != entry.records) {
            return refused(name + " does not fit table " + std::to_string(entry.number) +
                           ": it holds " + std::to_string(contents.records) + " records of " +
                           std::to_string(table.get_column_count()) +
                           " fields, profile.ini gives " + std::to_string(entry.records));
        }
    }
    return reading;
}

std::vector<std::string> profile_record_texts(std::string_view bytes, std::int32_t columns,
                                              std::int32_t max_records) {
    std::vector<std::string> texts;
    // The count the bytes really hold. With 3 held, rows 0 to 2 become texts and any row delivered
    // from index 3 on is dropped, so filler cannot pass for a record.
    const std::int64_t held = inspect_table_file(bytes, columns).records;
    parse_table_file(bytes, columns, max_records, [&](int i, t_base&& row) {
        if (i < held) {
            texts.push_back(write_record_text(row, columns));
        }
    });
    return texts;
}

profile_folder::profile_folder(fs::path dir) : dir_(std::move(dir)) {}

profile_folder::~profile_folder() {
    // temporary_ is empty when create() did not succeed, and then there is nothing to remove. A
    // destructor cannot report a failed removal, so the error is dropped.
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        fs::remove_all(temporary_, ignored);
    }
}

bool profile_folder::create() {
    fs::path name = dir_.filename();
    if (name.empty()) {
        name = dir_.parent_path().filename();
    }
    std::random_device seed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temporary = dir_.parent_path().empty() ? fs::path(".") : dir_.parent_path();
        // The temporary folder lies beside the target, so that the later rename does not have to
        // cross file systems.
        temporary /= "." + utf8_of(name) + ".partial-" + std::to_string(seed() % 1000000);
        std::error_code ec;
        // create_directory returns false without an error when the folder already exists; then
        // another number is tried, up to 16 times. With an error set, such as a missing parent, a
        // new name would not help.
        if (fs::create_directory(temporary, ec)) {
            temporary_ = std::move(temporary);
            return true;
        }
        if (ec) {
            return false;
        }
    }
    return false;
}

bool profile_folder::commit() {
    // Refuses a commit without a successful create(), and a second commit.
    if (temporary_.empty() || committed_) {
        return false;
    }
    std::error_code ec;
    if (!fs::exists(dir_, ec)) {
        // On failure committed_ stays false, so the destructor still removes the temporary folder.
        fs::rename(temporary_, dir_, ec);
        committed_ = !ec;
        return committed_;
    }
    // A folder without a profile.ini is not a profile, and is left as it is.
    if (!fs::is_regular_file(dir_ / fs::path(std::string(profile_ini_name)), ec)) {
        return false;
    }
    // The old profile and the new one change places in one step, so that `dir` always holds
    // a whole profile; the old one then goes with the temporary folder.
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_EXCHANGE) != 0) {
        return false;
    }
    // After the exchange temporary_ names the old profile. The new one is already in place, so a
    // failed removal does not turn the commit into a failure.
    fs::remove_all(temporary_, ec);
    committed_ = true;
    return true;
}

bool profile_folder_replaceable(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec) ||
            !fs::is_regular_file(dir / fs::path(std::string(profile_ini_name)), ec)) {
            return false;
        }
    } else if (ec) {
        return false;
    }
    // Really makes a temporary folder to find out; since commit() is not called, the destructor
    // removes it on return. The answer holds for this moment only, so commit() can still fail
    // later.
    profile_folder probe(dir);
    return probe.create();
}

} // namespace kaltrix
