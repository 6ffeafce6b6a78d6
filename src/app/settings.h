#pragma once
// Kaltrix.ini: the two connection values kept between runs, read and written the way the
// Windows private-profile functions read and write an initialisation file. Values are code
// page 1251, as the file holds them; paths are native.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

// The relay server a new settings file names: where the bundled simulator listens.
inline constexpr std::string_view default_relay_address = "127.0.0.1";
inline constexpr std::string_view settings_file_name = "Kaltrix.ini";

// Read limits, in characters.
inline constexpr std::size_t server_ip_limit = 19;
inline constexpr std::size_t id_dev_limit = 14;
inline constexpr std::size_t ecr_limit = 9;
inline constexpr std::size_t report_limit = 499;

// GetPrivateProfileString over the text of a file, with a buffer of max_chars + 1.
// Section and key names match without regard to case and with the blanks around them
// ignored; the first matching section and, in it, the first matching key win; the value is
// trimmed, loses one matching pair of enclosing quotes (" or '), ends at a zero byte and is
// cut to max_chars. A missing key (or one without "=") gives the fallback, which is treated
// the same way after losing its trailing blanks. A UTF-8 byte order mark before the first
// line is no part of that line (here and in profile_set, which keeps it).
std::string profile_get(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view fallback, std::size_t max_chars);

// Transfer choices of the [Communication] section that only the user sets, each on with "1":
// GatherWrites (table writes gather their records into frames) and WriteChangedOnly (the
// grid window writes only the rows changed since the table was last read or written),
// VerifyWrites (a write reads its records back and compares them), and BackupDir (a write
// first keeps the records it overwrites in that folder; relative to the settings folder;
// empty: none).
// CsvSeparator, the separator of the CSV files the grid window writes: "," (the default), ";"
// (what a Russian-locale spreadsheet writes and reads) or "tab"; anything else reads as ",".
// ReadAhead, the read requests a table read keeps out at once: 1 ... 8; anything else reads
// as 1, one at a time.
struct transfer_settings {
    bool gather_writes = false;
    bool write_changed_only = false;
    char csv_separator = ',';
    bool verify_writes = false;
    std::string backup_dir;
    int read_ahead = 1;
};

// Read from the settings file when a transfer starts; a missing file or key reads as off.
// The file is never written.
transfer_settings load_transfer_settings(const std::filesystem::path& settings_file);
// settings_dir names a folder, not the file: a call with it would read nothing, silently.
transfer_settings load_transfer_settings(const std::string& settings_dir) = delete;

// WritePrivateProfileString over the text of a file: the new text. An existing key gets the
// new value in place of its old one; a missing key goes after the last non-blank line of
// the first matching section; a missing section goes at the end. Every other byte stays.
// New lines end in CR LF.
std::string profile_set(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// The same on a file. A file that cannot be read reads as empty; a write that cannot be
// done leaves the file as it was and returns false. Nothing is ever shown to the user.
std::string read_profile_string(const std::filesystem::path& file, std::string_view section,
                                std::string_view key, std::string_view fallback,
                                std::size_t max_chars);
bool write_profile_string(const std::filesystem::path& file, std::string_view section,
                          std::string_view key, std::string_view value);

// The relay's port when Kaltrix.ini names none.
inline constexpr int default_relay_port = 34949;
inline constexpr std::size_t port_limit = 9;
inline constexpr std::size_t trace_file_limit = 499;

// Keys that only a hand edits in, read like the others and never written by the program:
// [Communication] Port, the relay's port, and [Diagnostics] TraceFile, a file the frames go
// into (see link/trace.h).
struct link_settings {
    int port = default_relay_port;    // 0 when the key holds no port number (1 ... 65535)
    std::filesystem::path trace_file; // empty: no trace; relative names from the file's folder
};

// The two keys of the settings file; a missing file or key gives fallback_port and no trace.
link_settings load_link_settings(const std::filesystem::path& settings_file,
                                 int fallback_port = default_relay_port);
link_settings load_link_settings(const std::string& settings_dir, int fallback_port) = delete;

// Where the settings file lies. It is found once, when the program starts, and kept for the
// whole run: a file dialog that moves the current directory moves no settings.
enum class settings_origin {
    option,          // --config FILE
    variable,        // KALTRIX_CONFIG
    starting_folder, // a Kaltrix.ini already in the folder the program started in
    user_config,     // $XDG_CONFIG_HOME/kaltrix/Kaltrix.ini, ~/.config/... without it
};

struct settings_place {
    std::filesystem::path file; // absolute; empty when there is nowhere to look
    settings_origin origin = settings_origin::starting_folder;
};

// What the search looks at, each text empty when not given.
struct settings_search {
    std::string option;          // the value of --config (UTF-8)
    std::string variable;        // KALTRIX_CONFIG
    std::string xdg_config_home; // XDG_CONFIG_HOME
    std::string home;            // HOME
    std::filesystem::path starting_folder;
};

// The environment and the current directory of this process, with the --config value given.
settings_search settings_search_here(std::string config_option);

// The first that applies: the option, the variable (a relative name is taken from the
// starting folder), a Kaltrix.ini that exists in the starting folder, then the user's
// configuration folder. XDG_CONFIG_HOME counts only when it is absolute (as the XDG base
// directory rules have it); without it and without HOME the starting folder is used.
settings_place find_settings_file(const settings_search& where);

// settings_dir for a settings file: its folder with exactly one trailing separator.
std::string settings_dir_of(const std::filesystem::path& settings_file);

struct connection_settings {
    std::string address;    // Edit88, relay server address
    std::string identifier; // Edit89, ID_DEV
};

// Activation: reads the settings file, or creates it (and the folders it lies in) with its
// seventeen default keys and then gives both values empty. An empty path reads nothing.
connection_settings load_settings(const std::filesystem::path& settings_file);

// True when the settings file exists and can be written. A program that finds it false
// after load_settings tells the user once and goes on with what it could read.
bool settings_file_writable(const std::filesystem::path& settings_file);

// The message for a settings file that cannot be created or written.
std::string settings_not_writable_message(const std::filesystem::path& settings_file);

// Closing: writes both values, in full, into the settings file (creating it when it has
// disappeared). No other key is touched. False when the file could not be written.
bool store_settings(const std::filesystem::path& settings_file, const connection_settings& values);

// What the program last read from or wrote into its settings file: the file and its bytes
// (nullopt: nothing yet, or the file could not be read).
struct settings_snapshot {
    std::filesystem::path file;
    std::optional<std::string> bytes;
};

// Activation that keeps the user's typing: nullopt when the settings file is byte for byte
// what the program last read or wrote there (the edits stay as typed); otherwise
// load_settings' values, and `last` holds the file as read (nothing, when it was made just
// now: the next activation reads it).
std::optional<connection_settings> reload_settings(const std::filesystem::path& settings_file,
                                                   settings_snapshot& last);

// store_settings, with `last` then holding the file as written.
bool store_settings(const std::filesystem::path& settings_file, const connection_settings& values,
                    settings_snapshot& last);

} // namespace kaltrix
