// Read profiles: spot values and the table numbers the register link refuses.
#include "tables/read_profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

struct profile_case {
    std::int32_t table;
    int threshold;
    int batch;
};

TEST(ReadProfile, KnownTables) {
    // A batch size of 0 is a stored value, not a refusal: tables 2, 85 and 97 have it and still
    // return a profile.
    const profile_case cases[] = {
        {0, 12, 13},  {2, 11, 0},   {74, 3, 98},   {75, 3, 98}, {76, 13, 6},  {77, 19, 6},
        {85, 7, 0},   {93, 21, 6},  {95, 3, 1},    {97, 18, 0}, {101, 22, 5}, {102, 22, 5},
        {104, 3, 98}, {108, 3, 49}, {136, 26, 13}, {4, 3, 1},   {20, 3, 1},   {37, 3, 1},
    };
    for (const profile_case& c : cases) {
        const std::optional<kaltrix::read_profile> p = kaltrix::find_read_profile(c.table);
        // The check is fatal because the optional is dereferenced next. The first table without a
        // profile therefore ends the loop.
        ASSERT_TRUE(p.has_value()) << c.table;
        EXPECT_EQ(p->separator_threshold, c.threshold) << c.table;
        EXPECT_EQ(p->batch_size, c.batch) << c.table;
    }
}

TEST(ReadProfile, OtherNumbersAreRefused) {
    // Many of these numbers sit right beside accepted ones, such as 1 between 0 and 2, or 135 and
    // 137 around 136, so a lookup that accepts ranges or rounds to a neighbour fails. The two
    // extremes and -1 check that a number far outside or below zero is refused in the same way,
    // with an empty optional.
    for (std::int32_t table : {-1,
                               1,
                               8,
                               19,
                               22,
                               32,
                               38,
                               64,
                               66,
                               73,
                               79,
                               80,
                               86,
                               89,
                               94,
                               96,
                               109,
                               135,
                               137,
                               std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_FALSE(kaltrix::find_read_profile(table).has_value()) << table;
    }
}

} // namespace
