#pragma once
// A register's whole configuration as a folder: one file per table, in the table's own file
// kind, and profile.ini, which names the register, the program, the time and every table.
// The command line takes, compares and puts profiles on registers; the simulator starts
// registers from them and saves its registers as them. Texts are code page 1251.
//
//     000.ART  002.PAK  003.OPR  004.txt ...  136.BMP  profile.ini
#include "tables/table.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

inline constexpr std::string_view profile_ini_name = "profile.ini";

// One table of a profile as profile.ini lists it.
struct profile_entry {
    std::int32_t number = 0;
    std::string title;        // the catalogue's, code page 1251
    std::int32_t records = 0; // in the file; for the logo, its register records
    std::string access;       // the four access flags, "1 1 0 0"
    std::string file;         // the file's name in the folder

    bool operator==(const profile_entry&) const = default;
};

struct register_profile {
    std::string identifier;            // the register's, code page 1251
    std::string version;               // the program's that took the profile
    std::string time;                  // when, UTC, "2026-12-21T08:40:00Z"
    std::vector<profile_entry> tables; // by table number; the logo (136) among them

    const profile_entry* find(std::int32_t number) const;
    bool operator==(const register_profile&) const = default;
};

// The table's file in a profile: its number in three digits, so that a listing sorts by
// table number, and its default_ext, or ".txt" for a table without a file kind:
// "000.ART", "004.txt", "136.BMP".
std::string profile_file_name(const t& table);

// What profile.ini says of a catalogue table whose file holds `records` records.
profile_entry profile_entry_of(const t& table, std::int32_t records);

// The time as profile.ini keeps it, UTC.
std::string profile_time_now();

// profile.ini's bytes: [Profile] with Identifier, Version, Time and Tables (the numbers,
// comma-separated), then a [Table N] section a table with Number, Title, Records, Access and
// File. CR LF line ends.
std::string format_profile_ini(const register_profile& profile);

// A profile folder's profile.ini read and checked against the catalogue; `problem` (UTF-8)
// says what is wrong when `profile` is empty.
struct profile_reading {
    std::optional<register_profile> profile;
    std::string problem;
};
profile_reading parse_profile_ini(std::string_view text);

// profile.ini of `dir`, then every file it names: present, and for a table file text that
// holds exactly the records profile.ini gives (the logo's picture is the caller's to check).
// A profile that is incomplete or a file that does not fit its table gives `problem`.
profile_reading load_profile(const std::filesystem::path& dir);

// The records of a table file's bytes as the register's write records hold them, one text a
// record; at most max_records.
std::vector<std::string> profile_record_texts(std::string_view bytes, std::int32_t columns,
                                              std::int32_t max_records);

// Saving a profile as a whole: its files go into a temporary folder beside `dir`, which is
// renamed to `dir` once everything is in it. A `dir` that already holds a profile is replaced
// by the new one in one step; any other folder or file there is never touched.
class profile_folder {
public:
    explicit profile_folder(std::filesystem::path dir);
    ~profile_folder(); // without commit(), removes the temporary folder and what it holds
    profile_folder(const profile_folder&) = delete;
    profile_folder& operator=(const profile_folder&) = delete;

    // Makes the temporary folder; false when it cannot be made.
    bool create();
    const std::filesystem::path& temporary() const { return temporary_; }
    // Puts the temporary folder in place of `dir`; false (and nothing changed at `dir`) when
    // that cannot be done.
    bool commit();

private:
    std::filesystem::path dir_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// Whether a profile could be saved to `dir` now: nothing stands there, or a folder holding a
// profile.ini; and the folder it lies in takes a new folder.
bool profile_folder_replaceable(const std::filesystem::path& dir);

} // namespace kaltrix
