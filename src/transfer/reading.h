#pragma once
// Reading register tables: the read transaction, which hands out one record per call from a
// held answer or a new request; the read loop over the grid window's interval; and the read
// command behind "Прочитать из ЭККА".
#include "transfer/transfer_control.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kaltrix {

class grid_view;
class platform;
class t;
class t_base;

// One record of table_number into record_text of the transfer buffer, zero-terminated. An
// answer is taken only when its records are numbered for this request (records whose numbers
// are empty pass); one numbered for a request still owed its answer is dropped and the wait
// goes on; one numbered otherwise is a failed attempt ("... Длина возвращаемых не
// соответствует!").
// Returns the length of the text placed there plus 1; 0 when the answer to a request for
// this record held none (an answer held from an earlier request that ends before this record
// was cut short: the record is asked for again on its own); -1 on a failure already shown to the
// user; transaction_stopped when "Стоп" was seen while the answer was awaited (nothing shown,
// nothing held). In batch mode (batch != 0) one request asks for up to the table's batch size of
// further records, never beyond last_record, and the following calls for the next record numbers
// take them from the answer held. Callers of one run ask for ascending record numbers, one call
// each. Only the channel's link_error during the exchange is a lost connection; any other exception
// passes through, with nothing held for the next call.
int read_record(transfer_context& ctx, std::int32_t table_number, std::int32_t record_number,
                std::int32_t last_record, std::uint8_t batch);

// What a table read walked: grid rows start ... start + rows - 1, register records from
// first on.
struct table_read {
    std::int32_t start = 0;
    std::int32_t first = 0;
    std::int32_t rows = 0;
    std::int32_t end = 0;   // the interval's last grid row
    std::int32_t count = 0; // records of the interval
    bool stopped = false;   // ended by "Стоп"
    // Grid rows whose record the register's answer to its own request did not hold: not
    // read, whatever they show.
    std::vector<std::int32_t> empty_rows;
};

// Reads the interval of the grid window's three fields into its grid rows. True when the
// interval was walked to its end or stopped by the user (between records or while an answer
// was awaited; one message then: "Операция прервана. Прочитано записей: N из M."), false on a
// failure (shown). The managed buttons are disabled and "Стоп"
// enabled while it runs; every end restores them and clears stop_requested.
bool read_table(transfer_context& ctx, t& table, table_read* walked = nullptr);

// The grid preparation the read command uses: LayoutGrid before the read and ShowTable
// after it.
struct grid_preparation {
    std::function<void(t&)> layout_grid;
    std::function<bool(t&)> show_table;
};

// "Прочитать из ЭККА": lays out the grid, reads, and on success stores the interval read and
// the rows read into the table and shows the table again. A read stopped before its first
// record leaves the table as it was. With ctx.marks, the rows read are known and the rest of
// the interval is not; after a failed read no row is, the grid being blank.
void read_into_grid(transfer_context& ctx, t& table, const grid_preparation& preparation);
// The same read for a caller that shows no grid (the command line): every record goes
// straight into the model row that grid_to_model would make of its grid row, so the rows
// stored, the messages and the end are those of read_into_grid, without laying out and
// filling 14000 grid rows only to copy them out again. The grid is left untouched;
// show_table runs where read_into_grid runs ShowTable. each_row, when set, is told every row
// of the interval as it comes, in order, while the read goes on: the rows the table will
// hold when the read succeeds. With row_keeping::passed_on the rows are told to each_row and
// dropped, the table's rows left as they were (a read straight into a file or a comparison,
// which keeps no table of 14000 rows beside what it writes); only the interval read is set.
enum class row_keeping { kept, passed_on };
void read_into_table(transfer_context& ctx, t& table, const std::function<bool(t&)>& show_table,
                     const std::function<void(const t_base&)>& each_row = {},
                     row_keeping keeping = row_keeping::kept);
// The same with LayoutGrid and ShowTable on ctx.window; ShowTable makes the table current.
void read_into_grid(transfer_context& ctx, t& table, t*& current_table);

// Grid rows interval_start ... interval_end of the table into its model rows (put_row),
// one cell per column. One of the project's errors during the copy ends it with "Какая-то
// ошибка".
void grid_to_model(platform& ui, const grid_view& window, t& table);

} // namespace kaltrix
