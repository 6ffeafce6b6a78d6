#pragma once
// Where the content of each of a table's grid rows came from, and what the user should be
// shown about it, kept for the whole run beside the table. A row is known once it was read
// from the register, opened from a file, pasted or typed into; a write refuses rows that are
// not, since it would send what the register never held and the user never meant (the blank
// rows a failed read leaves, the old rows a stopped read leaves past its end). Indices are
// model rows (grid row - 1).
#include <cstdint>
#include <vector>

namespace kaltrix {

class t;

// What a row's background tells.
enum class row_tint : std::uint8_t {
    none,
    edited,      // typed, pasted or cleared, neither written nor saved since
    unconfirmed, // a write sent it and the register did not confirm it
    mismatched,  // a verified write read it back different from what was sent
};

struct row_mark {
    bool known = false;
    row_tint tint = row_tint::none;
    bool operator==(const row_mark&) const = default;
};

class row_marks {
public:
    row_mark at(std::int32_t row) const;
    void set(std::int32_t row, row_mark mark);
    // Rows first ... last (model rows) all get mark.
    void set_range(std::int32_t first, std::int32_t last, row_mark mark);
    // Every row unknown and untinted.
    void clear() { marks_.clear(); }

    // Typed or pasted into: known, tinted as edited.
    void edited(std::int32_t row) { set(row, {true, row_tint::edited}); }
    // The grid was laid out anew and filled from the table: a row the table holds no data for
    // is blank now, so unknown; a typed row shows the table's text again, not what was typed.
    void laid_out(const t& table);

    std::int64_t count_unknown(std::int32_t first, std::int32_t last) const;
    bool any_edited() const;
    bool any_tint(row_tint tint) const;

    const std::vector<row_mark>& all() const { return marks_; }
    void assign(std::vector<row_mark> marks) { marks_ = std::move(marks); }

private:
    std::vector<row_mark> marks_; // by model row; rows past its end are unknown
};

} // namespace kaltrix
