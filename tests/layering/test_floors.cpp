// The floors of the house, read from the includes of src/ and tools/. The rules:
//  - The core's folders stand bottom up: text, base, tables, link, editor, transfer, logo,
//    app. A core file includes files of its own floor and the floors below it only, never a
//    Qt header and nothing of gui/, cli/ or tools/.
//  - gui/ (the windows) and cli/ (the command line) stand on top, side by side: each includes
//    the core and itself, not the other; the command line reaches pictures through the
//    module it loads, not by an include. In src/, Qt headers belong to gui/ alone.
//  - tools/relay-sim/ shares the wire and the formats with the client, so that both sides
//    speak one codec: it includes text/, base/, tables/, link/ and the formats listed in
//    simulator_formats, never an operation of the client, nothing of gui/ or cli/, no Qt.
//    A format the simulator must speak too is added to that list, in sight of review.
//  - Any other tool (tools/<name>/) is a program of its own on top of everything: it may
//    include any floor, gui/, cli/, the simulator and Qt.
//  - Inside a folder too no arrow runs back up: taking each file with its header as one, no
//    files include each other in a loop.
// Tests, benchmarks and fuzz harnesses stand outside the house and may include anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 8> core_floors = {"text",   "base",     "tables", "link",
                                                         "editor", "transfer", "logo",   "app"};

// Headers above link/ that the simulator shares with the client: formats, not operations.
// The profile folder, the logo's records and its 1-bit BMP: a register starts from a profile
// and is saved as one.
constexpr std::array<std::string_view, 4> simulator_formats = {
    "editor/table_file.h", "app/register_profile.h", "logo/logo_codec.h", "logo/mono_bmp.h"};

// One include: the file that has it (its path from the project's root, "src/editor/x.cpp")
// and what it names ("tables/table.h", or "QDialog" for <QDialog>).
struct include_line {
    std::string file;
    std::string named;
    bool angled = false;
};

// The core floor of a folder, from 1 (text); nullopt for a folder outside the core.
std::optional<int> floor_of(std::string_view folder) {
    const auto* found = std::find(core_floors.begin(), core_floors.end(), folder);
    if (found == core_floors.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - core_floors.begin()) + 1;
}

bool in_tools(std::string_view file) {
    return file.starts_with("tools/");
}

// The folder a file stands in: "editor" for src/editor/x.cpp, "relay-sim" for
// tools/relay-sim/x.cpp.
std::string folder_of_file(std::string_view file) {
    const std::size_t first = file.find('/');
    const std::size_t second = file.find('/', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return {};
    }
    return std::string(file.substr(first + 1, second - first - 1));
}

// The folder a quoted include names: its first component, or the including file's own folder
// for a name without one.
std::string folder_of_include(const include_line& line) {
    const std::size_t slash = line.named.find('/');
    return slash == std::string::npos ? folder_of_file(line.file) : line.named.substr(0, slash);
}

// The file with its header as one: "src/editor/grid_fill" for grid_fill.h and grid_fill.cpp.
std::string unit_of_file(std::string_view file) {
    const std::size_t slash = file.rfind('/');
    const std::size_t dot = file.find('.', slash == std::string_view::npos ? 0 : slash);
    return std::string(file.substr(0, dot));
}

std::string unit_of_include(const include_line& line) {
    if (line.named.find('/') == std::string::npos) {
        return unit_of_file(line.file.substr(0, line.file.rfind('/') + 1) + line.named);
    }
    const std::string root = folder_of_include(line) == "relay-sim" ? "tools/" : "src/";
    return unit_of_file(root + line.named);
}

bool qt_header(std::string_view named) {
    return named.size() > 1 && named[0] == 'Q' &&
           (std::isupper(static_cast<unsigned char>(named[1])) != 0 || named[1] == 't');
}

// What is wrong with one include, or nullopt.
std::optional<std::string> rule_broken(const include_line& line) {
    const std::string from = folder_of_file(line.file);
    const std::string where = line.file + " includes " +
                              (line.angled ? "<" + line.named + ">" : "\"" + line.named + "\"");
    if (in_tools(line.file) && from != "relay-sim") {
        return std::nullopt; // a program of its own, on top of everything
    }
    if (line.angled) {
        if (qt_header(line.named) && from != "gui") {
            return where + ": only gui/ includes Qt";
        }
        return std::nullopt;
    }
    const std::string to = folder_of_include(line);
    const std::optional<int> from_floor = floor_of(from);
    const std::optional<int> to_floor = floor_of(to);
    if (from_floor) {
        if (!to_floor) {
            return where + ": the core includes nothing of " + to + "/";
        }
        if (*to_floor > *from_floor) {
            return where + ": up a floor, from " + from + " (" + std::to_string(*from_floor) +
                   ") to " + to + " (" + std::to_string(*to_floor) + ")";
        }
        return std::nullopt;
    }
    if (from == "gui" || from == "cli") {
        if (!to_floor && to != from) {
            return where + ": " + from + "/ includes the core and itself only";
        }
        return std::nullopt;
    }
    if (from == "relay-sim") {
        const bool format = std::find(simulator_formats.begin(), simulator_formats.end(),
                                      line.named) != simulator_formats.end();
        const bool shared =
            to == "relay-sim" || format || (to_floor && *to_floor <= *floor_of("link"));
        if (!shared) {
            return where + ": the simulator includes the core up to link/ and the formats of "
                           "simulator_formats only";
        }
        return std::nullopt;
    }
    return where + ": " + line.file + " stands in no known folder";
}

// Every loop of includes between units, as "a -> b -> a"; one line per loop found.
std::vector<std::string> loops(const std::vector<include_line>& lines) {
    std::map<std::string, std::set<std::string>> arrows;
    for (const include_line& line : lines) {
        if (line.angled) {
            continue;
        }
        const std::string from = unit_of_file(line.file);
        const std::string to = unit_of_include(line);
        if (from != to) {
            arrows[from].insert(to);
        }
    }
    std::vector<std::string> found;
    std::map<std::string, int> state; // 1: on the path walked, 2: done
    std::vector<std::string> path;
    const std::function<void(const std::string&)> walk = [&](const std::string& unit) {
        state[unit] = 1;
        path.push_back(unit);
        for (const std::string& next : arrows[unit]) {
            if (state[next] == 1) {
                std::string loop;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
                    loop += *it + " -> ";
                }
                found.push_back(loop + next);
            } else if (state[next] == 0) {
                walk(next);
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    std::vector<std::string> units;
    for (const auto& [unit, to] : arrows) {
        units.push_back(unit);
    }
    for (const std::string& unit : units) {
        if (state[unit] == 0) {
            walk(unit);
        }
    }
    return found;
}

std::vector<std::string> problems(const std::vector<include_line>& lines) {
    std::vector<std::string> found;
    for (const include_line& line : lines) {
        if (std::optional<std::string> broken = rule_broken(line)) {
            found.push_back(*broken);
        }
    }
    for (std::string& loop : loops(lines)) {
        found.push_back("a loop of includes: " + loop);
    }
    return found;
}

// The includes of every source file under the folders given, paths from the project's root.
std::vector<include_line> includes_under(const fs::path& root,
                                         const std::vector<std::string>& folders,
                                         std::size_t& files_read) {
    static const std::regex include_re(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<include_line> lines;
    files_read = 0;
    for (const std::string& folder : folders) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".in")) {
                continue;
            }
            ++files_read;
            const std::string file = entry.path().lexically_relative(root).generic_string();
            std::ifstream in(entry.path());
            std::string text;
            while (std::getline(in, text)) {
                std::smatch match;
                if (std::regex_search(text, match, include_re)) {
                    lines.push_back({file, match[2].str(), match[1].str() == "<"});
                }
            }
        }
    }
    return lines;
}

TEST(Floors, TheHouseKeepsItsFloors) {
    std::size_t files_read = 0;
    const std::vector<include_line> lines =
        includes_under(KALTRIX_SOURCE_ROOT, {"src", "tools"}, files_read);
    // A wrong root would find nothing and pass: the house has well over a hundred files.
    ASSERT_GT(files_read, 100U);
    ASSERT_GT(lines.size(), 500U);
    const std::vector<std::string> found = problems(lines);
    for (const std::string& problem : found) {
        ADD_FAILURE() << problem;
    }
}

TEST(Floors, EachRuleFindsWhatBreaksIt) {
    struct rule_case {
        const char* what;
        std::vector<include_line> lines;
        std::size_t problems;
    };
    const std::vector<rule_case> cases = {
        {"down a floor and on the same floor",
         {{"src/transfer/reading.cpp", "editor/grid_view.h"},
          {"src/transfer/reading.cpp", "transfer/transfer_text.h"},
          {"src/transfer/reading.cpp", "vector", true}},
         0},
        {"up a floor", {{"src/editor/grid_fill.cpp", "transfer/reading.h"}}, 1},
        {"from the core into gui/ and cli/",
         {{"src/app/selection.cpp", "gui/grid_model.h"}, {"src/text/cp1251.h", "cli/cli.h"}},
         2},
        {"the core and the simulator include no Qt",
         {{"src/base/files.cpp", "QString", true},
          {"tools/relay-sim/main.cpp", "QtCore/qglobal.h", true},
          {"src/gui/grid_window.cpp", "QDialog", true}},
         2},
        {"the windows and the command line side by side",
         {{"src/gui/main_window.cpp", "app/client_state.h"},
          {"src/gui/main_window.cpp", "cli/cli.h"},
          {"src/cli/cli.cpp", "gui/qt_platform.h"},
          {"src/cli/cli.cpp", "relay-sim/register_store.h"}},
         3},
        {"the simulator shares the wire and the table files only",
         {{"tools/relay-sim/sim_protocol.cpp", "link/frame.h"},
          {"tools/relay-sim/register_store.cpp", "editor/table_file.h"},
          {"tools/relay-sim/register_store.cpp", "editor/grid_fill.h"},
          {"tools/relay-sim/relay_server.cpp", "transfer/reading.h"}},
         2},
        {"another tool stands on top of everything",
         {{"tools/screenshots/main.cpp", "gui/grid_window.h"},
          {"tools/screenshots/main.cpp", "QImage", true},
          {"src/link/frame.cpp", "screenshots/shot.h"}},
         1},
        {"a loop inside a folder, a file with its header taken as one",
         {{"tools/relay-sim/register_store.cpp", "relay-sim/sample_data.h"},
          {"tools/relay-sim/sample_data.h", "relay-sim/register_store.h"},
          {"tools/relay-sim/register_store.cpp", "relay-sim/register_store.h"}},
         1},
        {"a loop through a name without a folder",
         {{"src/cli/a.cpp", "b.h"}, {"src/cli/b.h", "cli/a.h"}},
         1},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> found = problems(c.lines);
        EXPECT_EQ(found.size(), c.problems) << ::testing::PrintToString(found);
    }
}

} // namespace
} // namespace kaltrix
