#pragma once
#include "tables/El_tab.h"
#include <cstdint>
#include <map>
#include <string>

namespace kaltrix {

// One row of cells, sparse: a column without an entry reads as empty text. column_count is
// the row's declared width and is not tied to the cells stored.
class t_base {
public:
    t_base() = default;
    explicit t_base(std::int32_t column_count) : column_count_(column_count) {}

    std::int32_t get_column_count() const { return column_count_; }
    void set_cell(std::int32_t column, std::string text);
    std::string get_cell(std::int32_t column) const;
    // The stored text, or an empty string; no copy.
    const std::string& cell(std::int32_t column) const;
    const std::map<std::int32_t, el_tab>& cells() const { return cells_; }

private:
    std::int32_t column_count_ = 0;
    std::map<std::int32_t, el_tab> cells_;
};

} // namespace kaltrix
