/*
 * Checks where column widths are kept, how they are written to and read from INI text, and what a
 * failed write leaves behind. The expected maps are keyed by table number, then by column, with
 * the width as the value. The variable that decides the file's place is changed through a guard
 * object that puts it back.
 */
#include "app/column_widths.h"
#include "plain_files.h"
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

// XDG_STATE_HOME as a test sets it, put back afterwards.
class state_home {
public:
    explicit state_home(const char* value) {
        // getenv points into the environment, which setenv may change, so the old text is copied
        // first.
        if (const char* old = std::getenv("XDG_STATE_HOME")) {
            old_ = old;
        }
        // Null unsets the variable, which is a different case from setting it to an empty string.
        if (value != nullptr) {
            ::setenv("XDG_STATE_HOME", value, 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    ~state_home() {
        if (old_) {
            ::setenv("XDG_STATE_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    // A copy would put the variable back a second time, at the end of its own life.
    state_home(const state_home&) = delete;
    state_home& operator=(const state_home&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(ColumnWidths, FileLiesInTheStateFolderOrBesideTheSettings) {
    struct case_ {
        const char* state;
        const char* settings_dir;
        fs::path expected;
    };
    const case_ cases[] = {
        {"/home/u/.local/state", "/home/u/work/", "/home/u/.local/state/kaltrix/columns.ini"},
        {nullptr, "/home/u/work/", "/home/u/work/columns.ini"},
        {"", "/home/u/work/", "/home/u/work/columns.ini"},
        {"relative/state", "/home/u/work/", "/home/u/work/columns.ini"},
        {nullptr, "", ""},
    };
    for (const case_& c : cases) {
        const state_home home(c.state);
        EXPECT_EQ(column_widths_file(c.settings_dir), c.expected)
            << (c.state ? c.state : "(unset)") << " " << c.settings_dir;
    }
}

TEST(ColumnWidths, StoredWidthsComeBackAndTheFolderIsMade) {
    const test::temp_dir dir;
    const fs::path file = dir.path() / "state" / "kaltrix" / "columns.ini";
    // Table 7 has no widths, so it gets no section and is missing from the map read back.
    const column_widths widths{{0, {{1, 120}, {4, 33}}}, {95, {{2, 250}}}, {7, {}}};
    ASSERT_TRUE(store_column_widths(file, widths));
    EXPECT_EQ(test::read_plain(file), "[Table0]\n1=120\n4=33\n[Table95]\n2=250\n");
    const column_widths expected{{0, {{1, 120}, {4, 33}}}, {95, {{2, 250}}}};
    EXPECT_EQ(load_column_widths(file), expected);
}

TEST(ColumnWidths, DamagedLinesArePassedOver) {
    const test::temp_dir dir;
    const fs::path file = dir.path() / "columns.ini";
    {
        std::ofstream out(file, std::ios::binary);
        out << "1=50\n"                 // before any section
            << "[Table3]\r\n2 = 70\r\n" // blanks and CR LF are fine
            << "x=5\n3=\n4=-9\n0=40\n5=9999999\n6=12abc\n"
            << "[Other]\n1=80\n" // not a table's section
            << "[Table]\n1=81\n" // no number
            << "[Table-4]\n1=82\n";
    }
    // In section 3 only column 2 survives: column 0 and widths that are empty, negative, too large
    // or followed by letters are dropped. "Table-4" is read as table number -4.
    const column_widths expected{{3, {{2, 70}}}, {-4, {{1, 82}}}};
    EXPECT_EQ(load_column_widths(file), expected);
    EXPECT_TRUE(load_column_widths(dir.path() / "missing.ini").empty());
}

TEST(ColumnWidths, AFileThatCannotBeWrittenLeavesTheOldOne) {
    const test::temp_dir dir;
    const fs::path blocker = dir.path() / "not_a_folder";
    { std::ofstream(blocker) << "x"; }
    EXPECT_FALSE(store_column_widths(blocker / "columns.ini", {{0, {{1, 10}}}}));
    EXPECT_EQ(test::read_plain(blocker), "x");
}

} // namespace
} // namespace kaltrix
