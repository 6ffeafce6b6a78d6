/*
 * Checks, pair by pair, how a "description|patterns" dialog filter becomes Qt's ";;"-separated
 * one.
 */
#include "gui/qt_file_dialog.h"

#include <gtest/gtest.h>

#include "text/cp1251.h"

#include <string>
#include <vector>

namespace kaltrix {
namespace {

TEST(qt_filter_from_dialog_filter, cases) {
    struct case_t {
        std::string filter, expected;
    };
    // Patterns are appended in brackets, with ";" turned into a space, unless the description
    // already ends with the same pattern, whatever its case: "(*.art)" covers "*.ART". An empty
    // description gives way to the pattern, and entries without a pattern are dropped.
    const std::vector<case_t> cases{
        {"Description|*.EXT|Desc2|*.*", "Description (*.EXT);;Desc2 (*.*)"},
        {"BMP files (*.BMP)|*.BMP|All files (*.*)|*.*", "BMP files (*.BMP);;All files (*.*)"},
        {cp("Файлы артикулов(*.art)|*.ART|Все файлы (*.*)|*.*"),
         cp("Файлы артикулов(*.art);;Все файлы (*.*)")},
        {"Файлы артикулов(*.art)|*.ART|Все файлы (*.*)|*.*",
         "Файлы артикулов(*.art);;Все файлы (*.*)"},
        {"Texts|*.txt;*.doc", "Texts (*.txt *.doc)"},
        {"Texts (*.txt;*.doc)|*.txt;*.doc", "Texts (*.txt;*.doc) (*.txt *.doc)"},
        {"Other (*.abc)|*.ART", "Other (*.abc) (*.ART)"},
        {"|*.ART", "*.ART (*.ART)"},
        {"No pattern||Any|*", "Any (*)"},
        {"Lone description", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qt_filter_from_dialog_filter(c.filter), c.expected) << c.filter;
    }
}

} // namespace
} // namespace kaltrix
