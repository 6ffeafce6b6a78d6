// Port and TraceFile of Kaltrix.ini: read like the other keys, never written.
#include "app/settings.h"
#include "plain_files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

TEST(link_settings, port_and_trace_file) {
    test::temp_dir dir;
    struct case_t {
        const char* what;
        std::string ini; // nullopt-like: "-" for no file
        int port;
        fs::path trace;
    };
    // The fallback port 4711 comes back when the file, the key or its value is missing. A value
    // that is there but unusable gives 0 instead, so "abc", "35000x", 0 and 65536 can be told
    // apart from a port that was never set.
    const std::vector<case_t> cases{
        {"no file", "-", 4711, {}},
        {"no keys", "[Communication]\r\nServerIP=10.0.0.1\r\n", 4711, {}},
        {"a port", "[Communication]\r\nPort=35000\r\n", 35000, {}},
        {"names in any case, blanks around", "[communication]\r\n  PORT =  35001 \r\n", 35001, {}},
        {"quoted", "[Communication]\r\nPort=\"35002\"\r\n", 35002, {}},
        {"no number", "[Communication]\r\nPort=abc\r\n", 0, {}},
        {"a number and more", "[Communication]\r\nPort=35000x\r\n", 0, {}},
        {"zero", "[Communication]\r\nPort=0\r\n", 0, {}},
        {"too high", "[Communication]\r\nPort=65536\r\n", 0, {}},
        {"empty value", "[Communication]\r\nPort=\r\n", 4711, {}},
        {"in another section", "[Diagnostics]\r\nPort=35000\r\n", 4711, {}},
        {"a relative trace file", "[Diagnostics]\r\nTraceFile=frames.txt\r\n", 4711,
         dir.path() / "frames.txt"},
        {"an absolute one", "[Diagnostics]\r\nTraceFile=/var/tmp/k.trace\r\n", 4711,
         "/var/tmp/k.trace"},
        {"code page 1251 name", "[Diagnostics]\r\nTraceFile=\xF2\xF0\xE0\xF1\xE0.txt\r\n", 4711,
         dir.path() / "траса.txt"},
        {"both", "[Communication]\r\nID_DEV=X\r\nPort=1\r\n[Diagnostics]\r\nTraceFile=t\r\n", 1,
         dir.path() / "t"},
    };
    for (const case_t& c : cases) {
        const fs::path ini = dir.path() / "Kaltrix.ini";
        // The cases share one folder, so the file of the case before has to go, or a case without
        // a file would read it.
        fs::remove(ini);
        if (c.ini != "-") {
            test::write_plain(ini, c.ini);
        }
        const link_settings read = load_link_settings(dir.path() / "Kaltrix.ini", 4711);
        EXPECT_EQ(read.port, c.port) << c.what;
        // An empty path stands for no trace file. A relative name is taken from the settings
        // file's folder, not from the current one, which this test leaves alone.
        EXPECT_EQ(read.trace_file, c.trace) << c.what;
        // Unlike load_settings, which makes a missing file, this load must leave it missing.
        if (c.ini == "-") {
            EXPECT_FALSE(fs::exists(ini)) << c.what << ": not created";
        } else {
            EXPECT_EQ(test::read_plain(ini), c.ini) << c.what << ": never written";
        }
    }
    // An empty path counts like a missing file and gives the fallback port.
    EXPECT_EQ(load_link_settings(fs::path(), 4711).port, 4711) << "no settings file";
    // TraceFile lies beside a settings file of any name.
    test::write_plain(dir.path() / "other.ini", "[Diagnostics]\r\nTraceFile=t\r\n");
    EXPECT_EQ(load_link_settings(dir.path() / "other.ini", 4711).trace_file, dir.path() / "t");
}

} // namespace
} // namespace kaltrix
