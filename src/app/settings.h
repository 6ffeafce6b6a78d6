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
struct transfer_settings {
    bool gather_writes = false;
    bool write_changed_only = false;
    char csv_separator = ',';
    bool verify_writes = false;
    std::string backup_dir;
};

// Read from Kaltrix.ini in settings_dir (which ends with its separator) when a transfer
// starts; a missing file or key reads as off. The file is never written.
transfer_settings load_transfer_settings(const std::string& settings_dir);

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
    std::filesystem::path trace_file; // empty: no trace; relative names from settings_dir
};

// The two keys of Kaltrix.ini in settings_dir (as load_settings left it); a missing file or
// key gives fallback_port and no trace.
link_settings load_link_settings(const std::string& settings_dir,
                                 int fallback_port = default_relay_port);

// The current directory with exactly one trailing separator (the native one).
std::string current_settings_dir();

struct connection_settings {
    std::string address;    // Edit88, relay server address
    std::string identifier; // Edit89, ID_DEV
};

// Activation: settings_dir := the current directory; reads Kaltrix.ini there, or creates it
// with its seventeen default keys and then gives both values empty.
connection_settings load_settings(std::string& settings_dir);

// Closing: writes both values, in full, into Kaltrix.ini of settings_dir (creating it when it
// has disappeared). No other key is touched.
void store_settings(const std::string& settings_dir, const connection_settings& values);

// What the program last read from or wrote into a Kaltrix.ini: its folder and its bytes
// (nullopt: nothing yet, or the file could not be read).
struct settings_snapshot {
    std::string dir;
    std::optional<std::string> bytes;
};

// Activation that keeps the user's typing: nullopt when Kaltrix.ini of the current folder is
// byte for byte what the program last read or wrote there (settings_dir still becomes the
// current directory; the edits stay as typed); otherwise load_settings' values, and `last`
// holds the file as read (nothing, when it was made just now: the next activation reads it).
std::optional<connection_settings> reload_settings(std::string& settings_dir,
                                                   settings_snapshot& last);

// store_settings, with `last` then holding the file as written.
void store_settings(const std::string& settings_dir, const connection_settings& values,
                    settings_snapshot& last);

} // namespace kaltrix
