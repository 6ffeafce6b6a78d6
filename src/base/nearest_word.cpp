/*
 * Measures how many edits separate two words and picks the closest candidate; nearest_word runs
 * edit_distance once per candidate, comparing bytes.
 */
#include "base/nearest_word.h"

#include <algorithm>

namespace kaltrix {

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i bytes of a and the first j of b; row and column
    // 0 are pure inserts and deletes.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours cost 1 instead of 2: "raed" to "read".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::optional<std::string_view> nearest_word(std::string_view word,
                                             const std::vector<std::string_view>& candidates) {
    const std::size_t reach = word.size() <= 3 ? 1 : 2;
    std::optional<std::string_view> best;
    std::size_t best_distance = 0;
    for (const std::string_view candidate : candidates) {
        const std::size_t distance = edit_distance(word, candidate);
        const bool beginning = word.size() >= 2 && candidate.substr(0, word.size()) == word;
        // The strict < keeps the earlier of two equals. "logo" is 5 edits from "logo-read", beyond
        // reach 2, yet passes as its beginning.
        if ((distance <= reach || beginning) && (!best || distance < best_distance)) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace kaltrix
