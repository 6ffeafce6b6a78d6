/*
 * Keeps cell texts in a map keyed by column, where setting replaces and reading never inserts.
 */
#include "tables/T_base.h"

#include <utility>

namespace kaltrix {

void t_base::set_cell(std::int32_t column, std::string text) {
    cells_.insert_or_assign(column, el_tab(std::move(text)));
}

std::string t_base::get_cell(std::int32_t column) const {
    return cell(column);
}

const std::string& t_base::cell(std::int32_t column) const {
    // Static, so the reference returned for an absent column outlives the call.
    static const std::string empty;
    auto it = cells_.find(column);
    return it == cells_.end() ? empty : it->second.text();
}

} // namespace kaltrix
