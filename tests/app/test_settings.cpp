/*
 * Fixes how settings text is read and changed, and which file holds it. The first groups run
 * profile_get and profile_set on plain strings: both take the whole INI text, and the second
 * returns a new one. The Settings tests then put the same rules through real files in temporary
 * folders, with loading, storing and reloading in the order a session uses them. The last groups
 * cover the search for the file and the transfer settings, neither of which may create anything.
 */
#include "app/settings.h"
#include "plain_files.h"
#include "temp_dir.h"
#include "text/cp1251.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <string>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
    return test::read_plain(file);
}

void write_file(const fs::path& file, const std::string& text) {
    // Binary mode keeps CR LF as given, and trunc drops the earlier text, so whole files can be
    // compared byte for byte.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Makes a folder the current directory for one test.
class in_folder {
public:
    // The current folder belongs to the whole process. The old one is remembered before the
    // change, and the destructor puts it back even when an ASSERT leaves the test early.
    explicit in_folder(const fs::path& dir) : previous_(fs::current_path()) {
        fs::current_path(dir);
    }
    // Locals are destroyed in reverse order. The tests create this guard after their temp_dir, so
    // the process is back in its old folder before the temp_dir is destroyed.
    ~in_folder() { fs::current_path(previous_); }
    in_folder(const in_folder&) = delete;
    in_folder& operator=(const in_folder&) = delete;

private:
    fs::path previous_;
};

// ---- Reading a value -------------------------------------------------------------------

struct get_case {
    const char* name;
    // A std::string with its own length, because one case holds a zero byte and passes the length
    // 31 so that the bytes after it are kept.
    std::string text;
    const char* section;
    const char* key;
    // Returned when the section, the key or its equals sign is missing. A key with nothing after
    // the equals sign gives an empty string instead.
    const char* fallback;
    // The longest result in characters: with 19, "relay.example.postal.net" comes back as
    // "relay.example.posta".
    std::size_t limit;
    std::string expected;
    // GoogleTest finds this function by argument-dependent lookup and shows the case name on
    // failure instead of the bytes of the struct.
    friend void PrintTo(const get_case& c, std::ostream* os) { *os << c.name; }
};

class ProfileGet : public testing::TestWithParam<get_case> {};

TEST_P(ProfileGet, ReadsAsWindowsDoes) {
    const get_case& c = GetParam();
    // The fallback is treated too: its trailing blanks go, and the limit cuts it, so
    // "/a/very/long/folder" with a limit of 9 gives "/a/very/l".
    EXPECT_EQ(profile_get(c.text, c.section, c.key, c.fallback, c.limit), c.expected);
}

// Used by the read, write and file tests, so changing these bytes also changes the expected texts
// spelt out in them.
const std::string two_keys = "[Communication]\r\nServerIP=10.1.2.3\r\nID_DEV=KESTA0042\r\n";

// Names match in any case. Blanks around a value go first, then one matching pair of outer quotes,
// and the limit cuts what is left; so blanks inside quotes stay, and a quoted address still yields
// 19 characters. Of repeated keys the first counts, and of repeated sections only the first is
// searched, even if the key is in the second. A byte order mark is skipped once and only at the
// very start; elsewhere it is part of the line and hides a section header behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileGet,
    testing::Values(
        get_case{"plain", two_keys, "Communication", "ServerIP", "127.0.0.1", 19, "10.1.2.3"},
        get_case{"second_key", two_keys, "Communication", "ID_DEV", "", 14, "KESTA0042"},
        get_case{"missing_file_text", "", "Communication", "ServerIP", "127.0.0.1", 19,
                 "127.0.0.1"},
        get_case{"missing_key", "[Communication]\r\nID_DEV=A\r\n", "Communication", "ServerIP",
                 "127.0.0.1", 19, "127.0.0.1"},
        get_case{"key_in_other_section", "[Other]\r\nServerIP=1.1.1.1\r\n", "Communication",
                 "ServerIP", "dflt", 19, "dflt"},
        get_case{"names_any_case", "[COMMUNICATION]\r\nserverip=10.0.0.7\r\n", "Communication",
                 "ServerIP", "x", 19, "10.0.0.7"},
        get_case{"blanks_around_names_and_values",
                 "  [ Communication ]  \r\n\t ServerIP \t=   10.0.0.8  \t\r\n", "Communication",
                 "ServerIP", "x", 19, "10.0.0.8"},
        get_case{"double_quotes", "[Communication]\r\nServerIP=\"10.0.0.9\"\r\n", "Communication",
                 "ServerIP", "x", 19, "10.0.0.9"},
        get_case{"single_quotes", "[Communication]\r\nID_DEV='ABC 12'\r\n", "Communication",
                 "ID_DEV", "", 14, "ABC 12"},
        get_case{"blanks_inside_quotes_stay", "[Communication]\r\nID_DEV=\" AB \"\r\n",
                 "Communication", "ID_DEV", "", 14, " AB "},
        get_case{"quotes_that_do_not_match", "[Communication]\r\nID_DEV=\"AB'\r\n", "Communication",
                 "ID_DEV", "", 14, "\"AB'"},
        get_case{"lone_quote", "[Communication]\r\nID_DEV=\"\r\n", "Communication", "ID_DEV", "",
                 14, "\""},
        get_case{"empty_quotes", "[Communication]\r\nID_DEV=\"\"\r\n", "Communication", "ID_DEV",
                 "x", 14, ""},
        get_case{"inner_quotes_stay", "[Communication]\r\nID_DEV=A\"B\"\r\n", "Communication",
                 "ID_DEV", "", 14, "A\"B\""},
        get_case{"empty_value_is_not_missing", "[Communication]\r\nServerIP=\r\n", "Communication",
                 "ServerIP", "127.0.0.1", 19, ""},
        get_case{"key_without_equals_gives_default", "[Communication]\r\nServerIP\r\n",
                 "Communication", "ServerIP", "127.0.0.1", 19, "127.0.0.1"},
        get_case{"first_of_two_keys", "[Communication]\r\nID_DEV=FIRST\r\nid_dev=SECOND\r\n",
                 "Communication", "ID_DEV", "", 14, "FIRST"},
        get_case{"first_of_two_sections_only",
                 "[Communication]\r\nID_DEV=A\r\n[Communication]\r\nServerIP=9.9.9.9\r\n",
                 "Communication", "ServerIP", "dflt", 19, "dflt"},
        get_case{"comment_line_is_no_key",
                 "[Communication]\r\n;ServerIP=9.9.9.9\r\nServerIP=10.0.0.1\r\n", "Communication",
                 "ServerIP", "x", 19, "10.0.0.1"},
        get_case{"text_after_value_is_part_of_it",
                 "[Communication]\r\nServerIP=10.0.0.1 ; office\r\n", "Communication", "ServerIP",
                 "x", 19, "10.0.0.1 ; office"},
        get_case{"address_cut_to_19", "[Communication]\r\nServerIP=relay.example.postal.net\r\n",
                 "Communication", "ServerIP", "x", 19, "relay.example.posta"},
        get_case{"quoted_address_cut_to_19",
                 "[Communication]\r\nServerIP=\"relay.example.postal.net\"\r\n", "Communication",
                 "ServerIP", "x", 19, "relay.example.posta"},
        get_case{"identifier_cut_to_14", "[Communication]\r\nID_DEV=ABCDEFGHIJKLMNOPQRST\r\n",
                 "Communication", "ID_DEV", "", 14, "ABCDEFGHIJKLMN"},
        get_case{"value_ends_at_zero_byte", std::string("[Communication]\r\nID_DEV=AB\0CD\r\n", 31),
                 "Communication", "ID_DEV", "", 14, "AB"},
        get_case{"lf_line_ends", "[Communication]\nServerIP=10.0.0.2\nID_DEV=Z\n", "Communication",
                 "ID_DEV", "", 14, "Z"},
        get_case{"cr_line_ends", "[Communication]\rServerIP=10.0.0.2\rID_DEV=Z\r", "Communication",
                 "ID_DEV", "", 14, "Z"},
        get_case{"no_final_line_end", "[Communication]\r\nID_DEV=LAST", "Communication", "ID_DEV",
                 "", 14, "LAST"},
        get_case{"text_after_section_bracket", "[Communication] ; link\r\nID_DEV=Q\r\n",
                 "Communication", "ID_DEV", "", 14, "Q"},
        get_case{"key_before_any_section_ignored", "ID_DEV=TOP\r\n[Communication]\r\n",
                 "Communication", "ID_DEV", "none", 14, "none"},
        get_case{"default_loses_trailing_blanks", "", "Communication", "ID_DEV", "abc   ", 14,
                 "abc"},
        get_case{"default_cut_to_limit", "", "Reports", "Directory", "/a/very/long/folder", 9,
                 "/a/very/l"},
        get_case{"cp1251_bytes_pass", "[Communication]\r\nID_DEV=\xCA\xC0\xD1\r\n", "Communication",
                 "ID_DEV", "", 14, "\xCA\xC0\xD1"},
        get_case{"byte_order_mark_before_the_first_section", "\xEF\xBB\xBF" + two_keys,
                 "Communication", "ID_DEV", "", 14, "KESTA0042"},
        get_case{"byte_order_mark_before_a_key_line",
                 "\xEF\xBB\xBF; saved as UTF-8\r\n[Communication]\r\nID_DEV=Q\r\n", "Communication",
                 "ID_DEV", "", 14, "Q"},
        get_case{"byte_order_mark_later_in_the_file_is_text",
                 "[Other]\r\n\xEF\xBB\xBF[Communication]\r\nID_DEV=Q\r\n", "Communication",
                 "ID_DEV", "none", 14, "none"},
        get_case{"second_byte_order_mark_is_text", "\xEF\xBB\xBF\xEF\xBB\xBF" + two_keys,
                 "Communication", "ID_DEV", "none", 14, "none"},
        get_case{"half_a_byte_order_mark_is_text", "\xEF\xBB" + two_keys, "Communication", "ID_DEV",
                 "none", 14, "none"}),
    [](const testing::TestParamInfo<get_case>& p) { return std::string(p.param.name); });

// ---- Writing a value -------------------------------------------------------------------

struct set_case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    // The complete text expected, so a change to an unrelated line fails the case too.
    std::string after;
    friend void PrintTo(const set_case& c, std::ostream* os) { *os << c.name; }
};

class ProfileSet : public testing::TestWithParam<set_case> {};

TEST_P(ProfileSet, WritesAsWindowsDoes) {
    const set_case& c = GetParam();
    EXPECT_EQ(profile_set(c.before, c.section, c.key, c.value), c.after);
}

// Replacing touches the value alone: the spelling of the key and the blanks around the value stay,
// but old quotes go. A new key follows the last non-blank line of its section, comments included,
// and so stands before the blank line that separates the next section. A missing section goes to
// the end, after a line end is supplied if the text lacks one. Added lines end in CR LF even in a
// file with LF lines, and values are written without trimming.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSet,
    testing::Values(
        set_case{"new_file", "", "Communication", "ServerIP", "10.0.0.1",
                 "[Communication]\r\nServerIP=10.0.0.1\r\n"},
        set_case{"replace_value", two_keys, "Communication", "ServerIP", "10.9.9.9",
                 "[Communication]\r\nServerIP=10.9.9.9\r\nID_DEV=KESTA0042\r\n"},
        set_case{"replace_with_empty", two_keys, "Communication", "ID_DEV", "",
                 "[Communication]\r\nServerIP=10.1.2.3\r\nID_DEV=\r\n"},
        set_case{"spacing_and_spelling_of_the_line_kept",
                 "[communication]\r\n  serverIP =  10.1.2.3  \r\n", "Communication", "ServerIP",
                 "10.0.0.5", "[communication]\r\n  serverIP =  10.0.0.5  \r\n"},
        set_case{"quoted_value_replaced_whole", "[Communication]\r\nServerIP=\"10.1.2.3\"\r\n",
                 "Communication", "ServerIP", "10.0.0.5",
                 "[Communication]\r\nServerIP=10.0.0.5\r\n"},
        set_case{"first_of_two_keys_replaced", "[Communication]\r\nID_DEV=A\r\nID_DEV=B\r\n",
                 "Communication", "ID_DEV", "C", "[Communication]\r\nID_DEV=C\r\nID_DEV=B\r\n"},
        set_case{"key_without_equals_gets_one", "[Communication]\r\nServerIP\r\n", "Communication",
                 "ServerIP", "10.0.0.5", "[Communication]\r\nServerIP=10.0.0.5\r\n"},
        set_case{"new_key_after_last_line_of_section",
                 "[Communication]\r\nServerIP=1\r\n\r\n[Other]\r\nk=v\r\n", "Communication",
                 "ID_DEV", "7",
                 "[Communication]\r\nServerIP=1\r\nID_DEV=7\r\n\r\n[Other]\r\nk=v\r\n"},
        set_case{"new_key_after_comment_of_section",
                 "[Communication]\r\nServerIP=1\r\n; keep me\r\n[Other]\r\n", "Communication",
                 "ID_DEV", "7",
                 "[Communication]\r\nServerIP=1\r\n; keep me\r\nID_DEV=7\r\n[Other]\r\n"},
        set_case{"new_key_in_header_only_section_at_end", "[Communication]", "Communication",
                 "ServerIP", "x", "[Communication]\r\nServerIP=x\r\n"},
        set_case{"new_section_at_end", "; settings\r\n[Other]\r\nk=v\r\n", "Communication",
                 "ID_DEV", "Q", "; settings\r\n[Other]\r\nk=v\r\n[Communication]\r\nID_DEV=Q\r\n"},
        set_case{"new_section_after_text_without_line_end", "[Other]\r\nk=v", "Communication",
                 "ID_DEV", "Q", "[Other]\r\nk=v\r\n[Communication]\r\nID_DEV=Q\r\n"},
        set_case{"lf_file_keeps_its_lines", "[Communication]\nServerIP=1\n[Other]\nk=v\n",
                 "Communication", "ID_DEV", "7",
                 "[Communication]\nServerIP=1\nID_DEV=7\r\n[Other]\nk=v\n"},
        set_case{"value_written_as_given", two_keys, "Communication", "ID_DEV", " A B ",
                 "[Communication]\r\nServerIP=10.1.2.3\r\nID_DEV= A B \r\n"},
        set_case{"byte_order_mark_kept_value_replaced", "\xEF\xBB\xBF" + two_keys, "Communication",
                 "ID_DEV", "K2",
                 "\xEF\xBB\xBF[Communication]\r\nServerIP=10.1.2.3\r\nID_DEV=K2\r\n"},
        set_case{"byte_order_mark_kept_key_added", "\xEF\xBB\xBF[Communication]\r\nServerIP=1\r\n",
                 "Communication", "ID_DEV", "7",
                 "\xEF\xBB\xBF[Communication]\r\nServerIP=1\r\nID_DEV=7\r\n"},
        set_case{"byte_order_mark_alone_gets_the_section_right_after_it", "\xEF\xBB\xBF",
                 "Communication", "ID_DEV", "7", "\xEF\xBB\xBF[Communication]\r\nID_DEV=7\r\n"}),
    [](const testing::TestParamInfo<set_case>& p) { return std::string(p.param.name); });

TEST(ProfileSet, WhatIsWrittenIsReadBack) {
    // Starts without the section, so the three calls below add a section, then a key to it, then
    // replace a value.
    std::string text = "[Reports]\r\nArt=RepArt.dat\r\n";
    text = profile_set(text, "Communication", "ServerIP", "10.0.0.3");
    // The section is found despite its lower case, so no second one appears. The new key keeps the
    // spelling given here and is still found as ID_DEV.
    text = profile_set(text, "communication", "id_dev", "DEV 7");
    text = profile_set(text, "Communication", "ServerIP", "10.0.0.4");
    EXPECT_EQ(profile_get(text, "Communication", "ServerIP", "", 19), "10.0.0.4");
    EXPECT_EQ(profile_get(text, "Communication", "ID_DEV", "", 14), "DEV 7");
    EXPECT_EQ(profile_get(text, "Reports", "Art", "", 499), "RepArt.dat");
    EXPECT_EQ(text, "[Reports]\r\nArt=RepArt.dat\r\n[Communication]\r\nServerIP=10.0.0.4\r\n"
                    "id_dev=DEV 7\r\n");
}

// ---- The settings file of the main window ----------------------------------------------

std::string folder_text(const fs::path& dir) {
    // u8string gives UTF-8 in char8_t units, which do not convert to a std::string by themselves,
    // so they are copied before the change to the file's code page.
    const std::u8string u8 = dir.u8string();
    return utf8_to_cp1251(std::string(u8.begin(), u8.end()));
}

// The text a first start should write. The folder passed here is the one current during the load,
// which need not be the folder of the settings file: a later test makes the file two folders
// deeper and still expects the current folder under Directory.
std::string new_file_text(const fs::path& dir) {
    return "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=\r\n"
           "[TypeECR]\r\nECR=0\r\n"
           "[Reports]\r\nArt=RepArt.dat\r\nOtd=RepOtd.dat\r\nGrp=RepGrp.dat\r\n"
           "Operat=RepOperat.dat\r\nNalog=RepNalog.dat\r\nOpl=RepOpl.dat\r\n"
           "Operac=RepOperac.dat\r\nEKL=EKL.dat\r\nAdm1=RepAdm1.dat\r\nAdm2=RepAdm2.dat\r\n"
           "Adm3=RepAdm3.dat\r\nNumoper=RepNum.dat\r\nRegist=RepReg.dat\r\n"
           "Directory=" +
           folder_text(dir) + "\r\n";
}

TEST(Settings, FirstStartCreatesTheFileAndGivesEmptyValuesThenTheDefaults) {
    test::temp_dir dir;
    // The Directory line takes the current folder, so the test moves into its own folder to know
    // the expected text.
    const in_folder here(dir.path());
    const fs::path ini_file = dir.path() / "Kaltrix.ini";

    // The load that creates the file returns empty values although the file now says 127.0.0.1.
    // Only the next load reads that address, so the first two calls give different results.
    const connection_settings first = load_settings(ini_file);
    EXPECT_EQ(first.address, "");
    EXPECT_EQ(first.identifier, "");
    EXPECT_EQ(read_file(dir.path() / "Kaltrix.ini"), new_file_text(dir.path()));

    const connection_settings second = load_settings(ini_file);
    EXPECT_EQ(second.address, "127.0.0.1");
    EXPECT_EQ(second.identifier, "");
    EXPECT_EQ(read_file(dir.path() / "Kaltrix.ini"), new_file_text(dir.path()));
}

TEST(Settings, FileWithOnlyTheConnectionKeysIsReadAndLeftAlone) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    const fs::path file = dir.path() / "Kaltrix.ini";
    write_file(file, two_keys);
    // Taken before loading, so the comparison at the end covers the load as well as the store.
    const auto stamp = fs::last_write_time(file);
    const fs::path ini_file = dir.path() / "Kaltrix.ini";

    const connection_settings values = load_settings(ini_file);
    EXPECT_EQ(values.address, "10.1.2.3");
    EXPECT_EQ(values.identifier, "KESTA0042");
    // The sections a new file would have are missing here, and reading must not add them.
    EXPECT_EQ(read_file(file), two_keys);

    // Closing stores the same two values: the file keeps its bytes and its time.
    store_settings(ini_file, values);
    EXPECT_EQ(read_file(file), two_keys);
    // Writing the same text again would also leave equal bytes, so the time of the file is
    // compared as well.
    EXPECT_EQ(fs::last_write_time(file), stamp);
}

// A file saved by an editor that marks UTF-8: read as without the mark, and left as it was.
TEST(Settings, FileWithAByteOrderMarkIsReadAndKeepsIt) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    const fs::path file = dir.path() / "Kaltrix.ini";
    const std::string before = "\xEF\xBB\xBF" + two_keys;
    write_file(file, before);
    const fs::path ini_file = dir.path() / "Kaltrix.ini";

    const connection_settings values = load_settings(ini_file);
    EXPECT_EQ(values.address, "10.1.2.3");
    EXPECT_EQ(values.identifier, "KESTA0042");
    EXPECT_EQ(read_file(file), before);

    // One value differs, so this time the file is really rewritten, and the mark has to survive
    // that.
    store_settings(ini_file, {"10.1.2.3", "KESTA0043"});
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBF[Communication]\r\nServerIP=10.1.2.3\r\n"
                               "ID_DEV=KESTA0043\r\n");
    EXPECT_EQ(load_settings(ini_file).identifier, "KESTA0043");
}

TEST(Settings, LongValuesAreCutOnReadingAndStoredInFull) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    const fs::path file = dir.path() / "Kaltrix.ini";
    write_file(file, "[Communication]\r\nServerIP=relay-01.postal.example.net\r\n"
                     "ID_DEV=ABCDEFGHIJKLMNOPQ\r\n");
    const fs::path ini_file = dir.path() / "Kaltrix.ini";

    const connection_settings values = load_settings(ini_file);
    EXPECT_EQ(values.address, "relay-01.postal.exa");
    EXPECT_EQ(values.identifier, "ABCDEFGHIJKLMN");

    // Both values exceed the reading limits and are still stored whole. A later load would cut
    // them again, the identifier to its first 14 characters, "ZYXWVUTSRQPONM".
    store_settings(ini_file, {"relay-02.postal.example.net", "ZYXWVUTSRQPONMLK"});
    EXPECT_EQ(read_file(file), "[Communication]\r\nServerIP=relay-02.postal.example.net\r\n"
                               "ID_DEV=ZYXWVUTSRQPONMLK\r\n");
}

TEST(Settings, HandWrittenFileIsReadAndRewrittenKeepingEverythingElse) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    const fs::path file = dir.path() / "Kaltrix.ini";
    // Brings the harder cases together: names in other case and with blanks around them, both
    // kinds of quotes, comments, unknown keys, and a ServerIP in a second section that must not be
    // mistaken for the real one.
    const std::string before = "; Kaltrix settings, edited by hand\r\n"
                               "\r\n"
                               "[reports]\r\n"
                               "Art = RepArt.dat\r\n"
                               "Custom=kept\r\n"
                               "\r\n"
                               " [ COMMUNICATION ] \r\n"
                               "; the office relay\r\n"
                               "  serverip = \"10.20.30.40\"  \r\n"
                               "Timeout=5\r\n"
                               "id_dev='KESTA 77'\r\n"
                               "\r\n"
                               "[Extra]\r\n"
                               "ServerIP=1.1.1.1\r\n";
    write_file(file, before);
    const fs::path ini_file = dir.path() / "Kaltrix.ini";

    const connection_settings values = load_settings(ini_file);
    EXPECT_EQ(values.address, "10.20.30.40");
    EXPECT_EQ(values.identifier, "KESTA 77");

    store_settings(ini_file, {"10.20.30.41", "KESTA 78"});
    // Only two lines differ from the text before. The new values stand without quotes, while the
    // indent, the blanks around the equals sign and those at the end of the line stay. ServerIP
    // under [Extra] keeps its value.
    const std::string after = "; Kaltrix settings, edited by hand\r\n"
                              "\r\n"
                              "[reports]\r\n"
                              "Art = RepArt.dat\r\n"
                              "Custom=kept\r\n"
                              "\r\n"
                              " [ COMMUNICATION ] \r\n"
                              "; the office relay\r\n"
                              "  serverip = 10.20.30.41  \r\n"
                              "Timeout=5\r\n"
                              "id_dev=KESTA 78\r\n"
                              "\r\n"
                              "[Extra]\r\n"
                              "ServerIP=1.1.1.1\r\n";
    EXPECT_EQ(read_file(file), after);
}

TEST(Settings, MissingKeysAreAddedToTheirSectionOnClosing) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    const fs::path file = dir.path() / "Kaltrix.ini";
    write_file(file, "[Communication]\r\nServerIP=10.0.0.1\r\n\r\n[TypeECR]\r\nECR=0\r\n");
    const fs::path ini_file = dir.path() / "Kaltrix.ini";

    const connection_settings values = load_settings(ini_file);
    EXPECT_EQ(values.identifier, "");
    // The address goes back as it was read and only the identifier is new. Its line is added
    // inside its section, before the blank line, not at the end of the file.
    store_settings(ini_file, {values.address, "DEV1"});
    EXPECT_EQ(read_file(file),
              "[Communication]\r\nServerIP=10.0.0.1\r\nID_DEV=DEV1\r\n\r\n[TypeECR]\r\nECR=0\r\n");
}

TEST(Settings, TheFileFoundAtStartUpStaysWhateverTheCurrentFolder) {
    test::temp_dir a;
    test::temp_dir b;
    const fs::path ini_file = a.path() / "Kaltrix.ini";
    {
        // Creates the file while its own folder is current, so Directory names that folder.
        const in_folder here(a.path());
        load_settings(ini_file);
    }
    const std::string a_text = read_file(ini_file);
    {
        // A file dialog moved the process meanwhile: the same file is read and written.
        const in_folder there(b.path());
        // This is the second load of the file, so it returns the address written by the first and
        // not the empty values of a creating call.
        EXPECT_EQ(load_settings(ini_file).address, "127.0.0.1");
        store_settings(ini_file, {"10.0.0.9", "B1"});
    }
    // A file here would mean that the name had been looked up in the current folder instead of at
    // the given path.
    EXPECT_FALSE(fs::exists(b.path() / "Kaltrix.ini"));
    EXPECT_EQ(profile_get(read_file(ini_file), "Communication", "ServerIP", "", 19), "10.0.0.9");
    // Storing changes only the two connection keys, so Directory keeps the folder of the first
    // load, not the one current during the store.
    EXPECT_EQ(profile_get(read_file(ini_file), "Reports", "Directory", "", 499),
              profile_get(a_text, "Reports", "Directory", "", 499));
}

TEST(Settings, AFileInAFolderNotYetMadeIsMadeWithItsFolders) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    const fs::path ini_file = dir.path() / "config" / "kaltrix" / "Kaltrix.ini";
    // Neither of the two folders exists yet; making them is part of the load.
    EXPECT_EQ(load_settings(ini_file).address, "");
    EXPECT_EQ(read_file(ini_file), new_file_text(dir.path()));
    EXPECT_TRUE(settings_file_writable(ini_file));
}

// Activations that keep the user's typing: the file is read only when it is new to the
// program (made just now, or changed by someone else).
TEST(Settings, ReloadReadsOnlyAFileThatChangedSinceTheProgramLastSawIt) {
    test::temp_dir a;
    test::temp_dir b;
    const fs::path ini_file = a.path() / "Kaltrix.ini";
    // Carries what was last seen of the file from call to call. Both reloading and storing bring
    // it up to date.
    settings_snapshot seen;
    const in_folder here(a.path());

    const auto made = reload_settings(ini_file, seen); // the file is made
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->address, "");
    const auto read = reload_settings(ini_file, seen); // made just now: read once
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->address, "127.0.0.1");
    EXPECT_FALSE(reload_settings(ini_file, seen).has_value()); // as read: kept

    // The snapshot goes along so that the program's own write is noted in it; otherwise the next
    // reload would take it for a change made by someone else and replace what the user has typed.
    store_settings(ini_file, {"10.0.0.2", "DEMO2"}, seen);
    EXPECT_FALSE(reload_settings(ini_file, seen).has_value()); // as written: kept

    // Written without the snapshot, as another program would do it.
    write_file(ini_file, "[Communication]\r\nServerIP=10.0.0.3\r\nID_DEV=X\r\n");
    const auto changed = reload_settings(ini_file, seen);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->address, "10.0.0.3");
    EXPECT_EQ(changed->identifier, "X");
    EXPECT_FALSE(reload_settings(ini_file, seen).has_value());

    {
        const in_folder there(b.path()); // a file dialog moved the process meanwhile
        // A file of the same name with another address lies in the folder now current. The empty
        // result shows that the given path is still the one compared.
        write_file(b.path() / "Kaltrix.ini", "[Communication]\r\nServerIP=10.9.9.9\r\n");
        EXPECT_FALSE(reload_settings(ini_file, seen).has_value());
    }
}

TEST(Settings, ClosingRecreatesAFileRemovedMeanwhile) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    const fs::path ini_file = dir.path() / "Kaltrix.ini";
    load_settings(ini_file);
    fs::remove(ini_file);
    EXPECT_TRUE(store_settings(ini_file, {"10.0.0.1", "X"}));
    // A store that finds no file writes the two connection keys alone. The full set of sections
    // comes only from a load that finds no file.
    EXPECT_EQ(read_file(ini_file), "[Communication]\r\nServerIP=10.0.0.1\r\nID_DEV=X\r\n");
}

TEST(Settings, AFileThatCannotBeCreatedIsLeftOutAndSaidToBeSo) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    // A folder in the file's place: it can be neither read nor written as a file.
    fs::create_directory(dir.path() / "Kaltrix.ini");
    // A plain file where a folder should be: nothing can be made under it.
    write_file(dir.path() / "plain", "x");
    // The first path is itself a folder, and the second leads through a plain file, so neither can
    // be opened for writing, whatever rights the user has.
    for (const fs::path& ini_file : {dir.path() / "Kaltrix.ini", dir.path() / "plain/k/K.ini"}) {
        SCOPED_TRACE(ini_file.string());
        // After a successful creation the second load would return 127.0.0.1. Here nothing was
        // created, so the second call must give empty values again.
        for (int activation = 0; activation < 2; ++activation) {
            const connection_settings values = load_settings(ini_file);
            EXPECT_EQ(values.address, "");
            EXPECT_EQ(values.identifier, "");
        }
        EXPECT_FALSE(settings_file_writable(ini_file));
        EXPECT_FALSE(store_settings(ini_file, {"10.0.0.1", "X"}));
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "Kaltrix.ini"));
    EXPECT_EQ(read_file(dir.path() / "plain"), "x");
    EXPECT_EQ(settings_not_writable_message(dir.path() / "plain/k/K.ini"),
              cp("Невозможно записать файл настроек ") + (dir.path() / "plain/k/K.ini").string() +
                  cp(": настройки не будут сохранены."));
}

TEST(Settings, NothingIsReadOrStoredWithoutAFile) {
    test::temp_dir dir;
    const in_folder here(dir.path());
    EXPECT_EQ(load_settings(fs::path()).address, "");
    // An empty path means there is no settings file, so storing reports failure even for empty
    // values, and no file with a default name may appear in the current folder.
    EXPECT_FALSE(store_settings(fs::path(), {"", ""}));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Settings, SettingsDirIsTheFilesFolderWithOneSeparator) {
    // The separator is part of the result, so a file name can be appended directly. The root gives
    // one slash, not two, and an empty path stays empty instead of turning into the root.
    EXPECT_EQ(settings_dir_of("/home/t/.config/kaltrix/Kaltrix.ini"), "/home/t/.config/kaltrix/");
    EXPECT_EQ(settings_dir_of("/Kaltrix.ini"), "/");
    EXPECT_EQ(settings_dir_of(fs::path()), "");
}

// ---- Where the settings file is --------------------------------------------------------

TEST(SettingsPlace, FoundByOptionVariableStartingFolderThenTheUsersConfiguration) {
    test::temp_dir dir;
    const fs::path start = dir.path() / "start";
    const fs::path bare = dir.path() / "bare"; // no Kaltrix.ini in it
    fs::create_directories(start);
    fs::create_directories(bare);
    write_file(start / "Kaltrix.ini", two_keys);
    struct place_case {
        const char* name;
        // Filled by position in the cases: the option, the variable, XDG_CONFIG_HOME, the home
        // folder and the starting folder. An empty entry means it is not set.
        settings_search where;
        fs::path file;
        settings_origin origin;
    };
    // The cases follow the order of precedence. A file named by the option or the variable is
    // taken even if it does not exist, as "k.ini" and "mine.ini" in the empty folder show. The
    // starting folder comes next, but only if it holds Kaltrix.ini; without a usable configuration
    // or home folder it is the last resort, file or no file.
    const place_case cases[] = {
        {"the option wins",
         {"/srv/k.ini", "/etc/k.ini", "/x", "/home/t", start},
         "/srv/k.ini",
         settings_origin::option},
        {"a relative option from the starting folder",
         {"sub/../k.ini", "", "", "", bare},
         bare / "k.ini",
         settings_origin::option},
        {"the variable",
         {"", "/etc/k.ini", "/x", "/home/t", start},
         "/etc/k.ini",
         settings_origin::variable},
        {"a relative variable",
         {"", "mine.ini", "", "", bare},
         bare / "mine.ini",
         settings_origin::variable},
        {"Kaltrix.ini of the starting folder",
         {"", "", "/x", "/home/t", start},
         start / "Kaltrix.ini",
         settings_origin::starting_folder},
        {"none there: XDG_CONFIG_HOME",
         {"", "", "/x/cfg", "/home/t", bare},
         "/x/cfg/kaltrix/Kaltrix.ini",
         settings_origin::user_config},
        {"XDG_CONFIG_HOME unset: ~/.config",
         {"", "", "", "/home/t", bare},
         "/home/t/.config/kaltrix/Kaltrix.ini",
         settings_origin::user_config},
        {"a relative XDG_CONFIG_HOME counts for nothing",
         {"", "", "cfg", "/home/t/", bare},
         "/home/t/.config/kaltrix/Kaltrix.ini",
         settings_origin::user_config},
        {"no home at all: the starting folder",
         {"", "", "", "", bare},
         bare / "Kaltrix.ini",
         settings_origin::starting_folder},
        {"nowhere to look",
         {"", "", "", "", fs::path()},
         fs::path(),
         settings_origin::starting_folder},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.name);
        const settings_place place = find_settings_file(c.where);
        // Paths are compared by their elements without a look at the disk, so a result still
        // containing "sub/.." would not equal the expected one; it has to be normalised already.
        EXPECT_EQ(place.file, c.file);
        EXPECT_EQ(place.origin, c.origin);
    }
    // Looking makes nothing.
    EXPECT_TRUE(fs::is_empty(bare));
}

} // namespace
} // namespace kaltrix

namespace kaltrix {
namespace {

TEST(TransferSettings, ReadFromCommunicationAndNeverWritten) {
    struct flags_case {
        const char* name;
        const char* file; // nullptr: no Kaltrix.ini
        bool gather;
        bool changed_only;
        // Cases that leave this out expect 1, the value used when ReadAhead is missing.
        int read_ahead = 1;
    };
    // A switch is on for the value 1, with or without quotes; "yes" leaves it off. ReadAhead takes
    // a single digit up to 8. Other values are not moved to the nearest limit but give 1, so 9
    // becomes 1 and not 8, and "04" becomes 1 although it reads as 4.
    const flags_case cases[] = {
        {"no file", nullptr, false, false},
        {"no keys", "[Communication]\r\nServerIP=1.2.3.4\r\n", false, false},
        {"both on", "[Communication]\r\nGatherWrites=1\r\nWriteChangedOnly=1\r\n", true, true},
        {"any case and blanks", "[ communication ]\r\n gatherwrites = 1 \r\n", true, false},
        {"off", "[Communication]\r\nGatherWrites=0\r\nWriteChangedOnly=yes\r\n", false, false},
        {"another section", "[Reports]\r\nGatherWrites=1\r\n", false, false},
        {"changed only", "[Communication]\r\nWriteChangedOnly=\"1\"\r\n", false, true},
        {"four reads in flight", "[Communication]\r\nReadAhead=4\r\n", false, false, 4},
        {"the most", "[Communication]\r\nreadahead = 8\r\n", false, false, 8},
        {"beyond the most", "[Communication]\r\nReadAhead=9\r\n", false, false, 1},
        {"none", "[Communication]\r\nReadAhead=0\r\n", false, false, 1},
        {"no number", "[Communication]\r\nReadAhead=4x\r\n", false, false, 1},
        {"two digits", "[Communication]\r\nReadAhead=04\r\n", false, false, 1},
    };
    for (const flags_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a file written for one is not found by the next.
        const test::temp_dir dir;
        const fs::path ini = dir.path() / "Kaltrix.ini";
        if (c.file != nullptr) {
            write_file(ini, c.file);
        }
        const transfer_settings values = load_transfer_settings(ini);
        EXPECT_EQ(values.gather_writes, c.gather);
        EXPECT_EQ(values.write_changed_only, c.changed_only);
        EXPECT_EQ(values.read_ahead, c.read_ahead);
        if (c.file != nullptr) {
            EXPECT_EQ(read_file(ini), c.file);
        } else {
            EXPECT_FALSE(fs::exists(ini));
        }
    }
}

} // namespace
} // namespace kaltrix
