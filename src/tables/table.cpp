// t — a register table: its records, columns and access (unit T)
#include "tables/table.h"

#include "text/cp1251.h"

namespace kaltrix {

t::t(std::uint8_t first_flag, std::uint8_t write_permitted, std::uint8_t third_flag,
     std::uint8_t fourth_flag, std::int32_t record_count, std::int32_t column_count,
     std::int32_t table_number, std::uint8_t batch_read)
    : prava(first_flag, write_permitted, third_flag, fourth_flag), record_count_(record_count),
      table_number_(table_number), title_row_(column_count), batch_read_(batch_read) {}

void t::put_row(std::int32_t row, t_base cells) {
    rows_.insert_or_assign(row, std::move(cells));
    has_data_ = 1;
}

void t::put_rows(std::map<std::int32_t, t_base>&& rows) {
    if (rows_.empty()) {
        rows_.swap(rows);
    }
    rows_.merge(rows); // the nodes of indexes not stored yet
    for (auto& [index, cells] : rows) {
        rows_.insert_or_assign(index, std::move(cells));
    }
    rows.clear();
    has_data_ = 1;
}

t_base t::get_row(std::int32_t row) const {
    const t_base* stored = find_row(row);
    return stored ? *stored : t_base();
}

const t_base* t::find_row(std::int32_t row) const {
    auto it = rows_.find(row);
    return it == rows_.end() ? nullptr : &it->second;
}

bool t::check_interval(std::int32_t start, std::int32_t end) const {
    if (start < 1) {
        return false;
    }
    if (end > record_count_) {
        return false;
    }
    return start <= end;
}

interval_check check_transfer_interval(const t& table, std::int32_t start, std::int32_t end,
                                       std::int32_t first) {
    if (!table.check_interval(start, end)) {
        return interval_check::bad_interval;
    }
    // The last register record addressed must exist. The fields are typed by the user, so
    // first + end - start is taken in 64 bits where no int32 input can overflow it.
    const std::int64_t last = std::int64_t{first} + std::int64_t{end} - std::int64_t{start};
    if (last > std::int64_t{table.get_record_count()}) {
        return interval_check::bad_first_record;
    }
    return interval_check::ok;
}

std::string interval_check_message(interval_check result) {
    switch (result) {
    case interval_check::bad_interval:
        return cp("Проверьте интервал кодирования!!!");
    case interval_check::bad_first_record:
        return cp("Проверьте номер первой записи в ЭККА!!!");
    case interval_check::ok:
        break;
    }
    return {};
}

} // namespace kaltrix
