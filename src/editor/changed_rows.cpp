/*
 * Keeps a set of changed grid rows for each table, and compares a table's rows with the records of
 * a file. Sets are keyed by the table's address; callers pass rows counted from 1, while the sets
 * and pairs hold model rows counted from 0. Both sides of a comparison are rendered by
 * write_record_text, so they differ only where the record texts do.
 */
#include "editor/changed_rows.h"

#include "editor/table_file.h"
#include "tables/table.h"

#include <utility>

namespace kaltrix {

void changed_rows::mark(const t& table, std::int32_t first_row, std::int32_t last_row) {
    if (first_row > last_row) {
        return;
    }
    std::set<std::int32_t>& rows = rows_[&table];
    for (std::int32_t r = first_row; r <= last_row; ++r) {
        rows.insert(r - 1);
    }
}

void changed_rows::unmark(const t& table, std::int32_t first_row, std::int32_t last_row) {
    const auto found = rows_.find(&table);
    if (found == rows_.end() || first_row > last_row) {
        return;
    }
    std::set<std::int32_t>& rows = found->second;
    // Rows 3 to 5 erase the stored 2, 3 and 4; rows that were never marked are simply not found.
    rows.erase(rows.lower_bound(first_row - 1), rows.upper_bound(last_row - 1));
}

const std::set<std::int32_t>& changed_rows::of(const t& table) const {
    // Static, so the reference returned for a table without marks stays valid after the call.
    static const std::set<std::int32_t> none;
    const auto found = rows_.find(&table);
    return found != rows_.end() ? found->second : none;
}

void changed_rows::confirm_write(const t& table, std::int64_t written,
                                 const std::vector<std::int32_t>& unconfirmed_records) {
    if (written <= 0) {
        return; // a write refused at once: the marks stay
    }
    const std::int32_t start = table.get_interval_start();
    unmark(table, start, static_cast<std::int32_t>(start + written - 1));
    // Marking must follow the unmarking, which would otherwise erase these rows too. With first
    // record 10 and interval start 5, record 12 is row 7.
    for (const std::int32_t record : unconfirmed_records) {
        const std::int32_t row = record - table.get_first_record() + start;
        mark(table, row, row);
    }
}

file_records file_record_texts(std::string_view bytes, std::int32_t columns, std::int64_t length) {
    file_records file;
    if (length <= 0) {
        return file;
    }
    file.in_file = inspect_table_file(bytes, columns).records;
    parse_table_file(bytes, columns, static_cast<int>(length), [&](int, t_base&& row) {
        file.texts.push_back(write_record_text(row, columns));
    });
    return file;
}

record_pair pair_record(const file_records& file, std::int64_t i, std::int32_t register_record,
                        std::int32_t model_row, const t_base& row, std::int32_t columns) {
    // The file text stays nullopt beyond the file's records, which keeps a missing record distinct
    // from an empty one.
    record_pair pair{register_record, model_row, std::nullopt, write_record_text(row, columns)};
    if (i < file.in_file && i >= 0 && static_cast<std::size_t>(i) < file.texts.size()) {
        pair.file = file.texts[static_cast<std::size_t>(i)];
    }
    return pair;
}

std::vector<record_pair> pair_records(const t& table, std::int32_t from, std::int32_t to,
                                      std::int32_t first, std::string_view bytes) {
    // Widened before subtracting, so extreme bounds cannot overflow 32 bits; rows 1 to 3 give
    // length 3.
    const std::int64_t length = std::int64_t{to} - from + 1;
    if (length <= 0) {
        return {};
    }
    const std::int32_t columns = table.get_column_count();
    const file_records file = file_record_texts(bytes, columns, length);
    // Stands in for rows the table does not hold, so they still get a pair.
    const t_base no_row;
    std::vector<record_pair> pairs;
    pairs.reserve(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        const std::int32_t model_row = from - 1 + i;
        const t_base* row = table.find_row(model_row);
        pairs.push_back(
            pair_record(file, i, first + i, model_row, row != nullptr ? *row : no_row, columns));
    }
    return pairs;
}

std::set<std::int32_t> differing_rows(const std::vector<record_pair>& pairs) {
    std::set<std::int32_t> rows;
    for (const record_pair& pair : pairs) {
        if (pair.differs()) {
            rows.insert(pair.model_row);
        }
    }
    return rows;
}

} // namespace kaltrix
