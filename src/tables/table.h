// t — a register table: its records, columns and access (unit T)
#pragma once
#include "tables/access_flags.h"
#include "tables/table_row.h"
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kaltrix {

// Columns a read record can fill, after its two leading items: a table of more columns reads
// as empty beyond them.
inline constexpr int read_record_items = 32;

// One register table: descriptor, coding interval and sparse data rows. Copies are deep.
class t : public prava {
public:
    t() = default;
    t(std::uint8_t first_flag, std::uint8_t write_permitted, std::uint8_t third_flag,
      std::uint8_t fourth_flag, std::int32_t record_count, std::int32_t column_count,
      std::int32_t table_number, std::uint8_t batch_read);

    std::int32_t get_column_count() const { return title_row_.get_column_count(); }
    std::int32_t get_record_count() const { return record_count_; }
    std::int32_t get_table_number() const { return table_number_; }
    std::uint8_t get_batch_read() const { return batch_read_; }

    std::int32_t get_first_record() const { return first_record_; }
    void set_first_record(std::int32_t v) { first_record_ = v; }
    std::int32_t get_interval_start() const { return interval_start_; }
    void set_interval_start(std::int32_t v) { interval_start_ = v; }
    std::int32_t get_interval_end() const { return interval_end_; }
    void set_interval_end(std::int32_t v) { interval_end_ = v; }

    void set_title(std::int32_t column, std::string text) {
        title_row_.set_cell(column, std::move(text));
    }
    std::string get_title(std::int32_t column) const { return title_row_.get_cell(column); }
    void set_flag(std::int32_t column, std::string text) {
        flag_row_.set_cell(column, std::move(text));
    }
    std::string get_flag(std::int32_t column) const { return flag_row_.get_cell(column); }

    // Stores the row under the index (replacing any earlier one) and marks the table as
    // holding data.
    void put_row(std::int32_t row, t_base cells);
    // put_row of every row given, taking them over without copying; the table is marked as
    // holding data even when none is given.
    void put_rows(std::map<std::int32_t, t_base>&& rows);
    // A copy of the stored row, or an empty row (column count 0) when none is stored.
    t_base get_row(std::int32_t row) const;
    // The stored row or nullptr; no copy, for walking big tables.
    const t_base* find_row(std::int32_t row) const;
    const std::map<std::int32_t, t_base>& rows() const { return rows_; }

    bool get_has_data() const { return has_data_ != 0; }
    void set_has_data(bool v) { has_data_ = v ? 1 : 0; }

    const std::string& get_default_ext() const { return default_ext_; }
    void set_default_ext(std::string v) { default_ext_ = std::move(v); }
    const std::string& get_dialog_title() const { return dialog_title_; }
    void set_dialog_title(std::string v) { dialog_title_ = std::move(v); }
    const std::string& get_file_filter() const { return file_filter_; }
    void set_file_filter(std::string v) { file_filter_ = std::move(v); }

    // start >= 1, end <= record_count, start <= end, tested in that order.
    bool check_interval(std::int32_t start, std::int32_t end) const;

private:
    std::int32_t record_count_ = 0;
    std::int32_t table_number_ = 0;
    std::int32_t first_record_ = 1;
    std::int32_t interval_start_ = 0;
    std::int32_t interval_end_ = 0;
    t_base title_row_;
    t_base flag_row_;
    std::map<std::int32_t, t_base> rows_;
    std::uint8_t has_data_ = 0;
    std::string default_ext_;
    std::string dialog_title_;
    std::string file_filter_;
    std::uint8_t batch_read_ = 0;
};

// What the user asked for through the grid window's three interval fields.
enum class interval_check { ok, bad_interval, bad_first_record };

// The check every read, write, save and open makes before it starts: check_interval, then
// the rule that the last register record addressed exists (first + end - start <= records).
// 64-bit arithmetic, so extreme field values cannot overflow.
interval_check check_transfer_interval(const t& table, std::int32_t start, std::int32_t end,
                                       std::int32_t first);

// The text the user is shown for a failed check, code page 1251; empty for ok.
std::string interval_check_message(interval_check result);

} // namespace kaltrix
