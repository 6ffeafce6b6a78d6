#pragma once
// Changed rows: by table, the model rows that differ from what the register holds as far as
// this client knows (typed, pasted or opened from a file since they were last read or
// written), which a write of changed rows only sends; and the pairing of a table file's
// records with a table's rows, by which the command line finds them against the register.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

class t;
class t_base;

class changed_rows {
public:
    // Rows as the grid numbers them (row 1 is model row 0), first_row ... last_row; an
    // empty range marks or unmarks nothing.
    void mark(const t& table, std::int32_t first_row, std::int32_t last_row);
    void unmark(const t& table, std::int32_t first_row, std::int32_t last_row);

    // The table's marked model rows, as a write's only_rows takes them.
    const std::set<std::int32_t>& of(const t& table) const;

    // After a write of the table's interval that got through its first `written` rows
    // (interval_start on): those rows match the register now, but for the records it did not
    // confirm (register record numbers, first_record on), whose rows are marked whether or
    // not they were.
    void confirm_write(const t& table, std::int64_t written,
                       const std::vector<std::int32_t>& unconfirmed_records);

private:
    std::map<const t*, std::set<std::int32_t>> rows_;
};

// One record of an interval as a table file holds it and as the table does, each as its
// write record text; the file's is nullopt beyond its last record.
struct record_pair {
    std::int32_t register_record;
    std::int32_t model_row;
    std::optional<std::string> file;
    std::string held;

    bool differs() const { return file != held; }
};

// Grid rows from ... to of the table and register records first ... on, beside the records
// of a table file's bytes in order (the file's first record pairs with row `from`).
std::vector<record_pair> pair_records(const t& table, std::int32_t from, std::int32_t to,
                                      std::int32_t first, std::string_view bytes);

// The records of a table file's bytes that pair with an interval's rows, taken once, so that
// the rows can be paired one at a time as a read brings them.
struct file_records {
    std::vector<std::string> texts; // write record texts of the first records, in order
    std::int64_t in_file = 0;       // the records the file holds
};
file_records file_record_texts(std::string_view bytes, std::int32_t columns, std::int64_t length);

// Row i of the interval (from 0), held as `row`, beside the file's record i: one pair of
// pair_records, without a table.
record_pair pair_record(const file_records& file, std::int64_t i, std::int32_t register_record,
                        std::int32_t model_row, const t_base& row, std::int32_t columns);

// The model rows of the pairs whose file record differs from the table's.
std::set<std::int32_t> differing_rows(const std::vector<record_pair>& pairs);

} // namespace kaltrix
