/*
 * Finds how a register table is read by binary search over a constant array sorted by table
 * number. The order is checked at compile time, so a misplaced or repeated row stops the build
 * instead of making lookups miss.
 */
#include "tables/read_profile.h"

#include <algorithm>
#include <array>

namespace kaltrix {

namespace {

// A new row needs the array size raised with it; a size too large would leave zero rows after 136,
// which the order check refuses.
struct profile_row {
    std::int32_t table_number;
    read_profile profile;
};

// Sorted by table number. The threshold is mostly the column count plus the two leading
// items of a record, but not for every table, so each value is written out.
constexpr std::array<profile_row, 53> profiles{{
    {0, {12, 13}},  {2, {11, 0}},   {3, {5, 29}},   {4, {3, 1}},    {5, {14, 0}},    {6, {4, 19}},
    {7, {3, 1}},    {9, {7, 4}},    {10, {3, 50}},  {11, {3, 1}},   {12, {3, 1}},    {13, {4, 9}},
    {14, {3, 1}},   {15, {3, 1}},   {16, {7, 0}},   {17, {3, 1}},   {18, {3, 1}},    {20, {3, 1}},
    {21, {3, 1}},   {33, {3, 1}},   {34, {3, 1}},   {35, {3, 1}},   {36, {3, 1}},    {37, {3, 1}},
    {65, {6, 30}},  {74, {3, 98}},  {75, {3, 98}},  {76, {13, 6}},  {77, {19, 6}},   {78, {25, 0}},
    {81, {3, 1}},   {82, {3, 1}},   {83, {36, 0}},  {84, {9, 0}},   {85, {7, 0}},    {90, {4, 3}},
    {91, {6, 29}},  {92, {10, 6}},  {93, {21, 6}},  {95, {3, 1}},   {97, {18, 0}},   {98, {10, 13}},
    {99, {5, 15}},  {100, {34, 5}}, {101, {22, 5}}, {102, {22, 5}}, {103, {3, 8}},   {104, {3, 98}},
    {105, {3, 19}}, {106, {13, 0}}, {107, {12, 0}}, {108, {3, 49}}, {136, {26, 13}},
}};

constexpr bool sorted_and_unique() {
    for (std::size_t i = 1; i < profiles.size(); ++i) {
        // Comparing with >= refuses equal neighbours too, so one pass proves both order and
        // uniqueness.
        if (profiles[i - 1].table_number >= profiles[i].table_number) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_and_unique(), "the lookup below relies on ascending table numbers");

} // namespace

std::optional<read_profile> find_read_profile(std::int32_t table_number) {
    auto it = std::lower_bound(
        profiles.begin(), profiles.end(), table_number,
        [](const profile_row& row, std::int32_t number) { return row.table_number < number; });
    // The search stops at the first row not below the number, so equality still has to be tested:
    // 8 lands on the row of 9 and gives nullopt. 137 passes the last row and yields end(), which
    // must be ruled out before it is dereferenced.
    if (it == profiles.end() || it->table_number != table_number) {
        return std::nullopt;
    }
    return it->profile;
}

} // namespace kaltrix
