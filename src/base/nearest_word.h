#pragma once
// The nearest of a few words to a mistyped one, for "did you mean" in the command lines.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kaltrix {

// Edits (insert, delete, change, swap of two neighbours) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to word when it is near enough to be what was meant: at most two
// edits away (one for a word of up to three letters), or word a beginning of it.
std::optional<std::string_view> nearest_word(std::string_view word,
                                             const std::vector<std::string_view>& candidates);

} // namespace kaltrix
