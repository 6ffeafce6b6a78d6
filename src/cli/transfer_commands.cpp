#include "cli/transfer_commands.h"

#include "cli/session.h"
#include "editor/grid_fill.h"
#include "editor/table_file_ops.h"
#include "tables/catalogue.h"
#include "transfer/reading.h"
#include "transfer/writing.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace kaltrix::cli {

namespace {

namespace fs = std::filesystem;

// The table and interval a transfer command names, checked before anything is connected.
struct table_request {
    std::int32_t table_number;
    std::int32_t from;
    std::int32_t to;
    std::int32_t first;
};

table_request table_request_of(const invocation& call) {
    const std::int32_t number = parse_table_number(call.arguments.at(0));
    const catalogue tables;
    const t* table = tables.find_number(number);
    if (table == nullptr) {
        throw usage_error("no table " + std::to_string(number) + " in the catalogue");
    }
    return {number, number_option(call, "from", 1),
            number_option(call, "to", table->get_record_count()), number_option(call, "first", 1)};
}

// What a click on the table's list item prepares (the grid laid out and filled from the
// table, the table current), then the interval typed into the three fields.
t& prepare_grid(session& s, const table_request& request) {
    t& table = *s.state.tables.find_number(request.table_number);
    s.window.set_button_enabled(write_button, ShowTable(s.state.current_table, s.window, table));
    s.ctx.current_table = s.state.current_table;
    s.window.set_interval_texts(std::to_string(request.from), std::to_string(request.to),
                                std::to_string(request.first));
    return table;
}

std::int64_t interval_length(const table_request& request) {
    return std::int64_t{request.to} - request.from + 1;
}

table_file_context file_context(session& s, file_dialog& dialog) {
    return {s.window, s.ui, dialog, s.state.transfer.buffer.stop_requested,
            [&s](t& table) { return ShowTable(s.state.current_table, s.window, table); }};
}

} // namespace

int run_read(const invocation& call, std::ostream& out, std::ostream& err) {
    const table_request request = table_request_of(call);
    session s(err, link_options_of(call));
    if (!s.connect()) {
        return exit_failed;
    }
    t& table = prepare_grid(s, request);

    // "Прочитать из ЭККА"; the refresh after the read runs only when the read succeeded.
    bool read_done = false;
    s.meter.start(interval_length(request), "records");
    run_transfer_sequence(
        s.window, s.ui, s.state.transfer.buffer.stop_requested, &table, [&](t& selected) {
            read_into_grid(s.ctx, selected,
                           grid_preparation{[&](t& shown) { LayoutGrid(s.window, shown); },
                                            [&](t& shown) {
                                                read_done = true;
                                                return ShowTable(s.state.current_table, s.window,
                                                                 shown);
                                            }});
        });
    s.meter.finish();
    // A stopped read keeps its rows in the window; here it would leave a partial file.
    if (!read_done || s.interrupted()) {
        return exit_failed;
    }

    // "Сохранить", with the file named exactly as given, or standard output.
    const std::optional<std::string> out_path =
        call.options.contains("out") ? std::optional(call.option("out")) : std::nullopt;
    given_file_dialog dialog(out_path ? fs::path(*out_path) : fs::path("-"));
    table_file_context files = file_context(s, dialog);
    if (!out_path) {
        files.store = [&out](const fs::path&, std::string_view bytes) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.flush();
            return out.good();
        };
    }
    return SaveTableFile(files, table, save_naming::as_chosen) == file_result::done ? exit_ok
                                                                                    : exit_failed;
}

int run_write(const invocation& call, std::ostream&, std::ostream& err) {
    if (!call.options.contains("in")) {
        throw usage_error("'write' needs --in FILE");
    }
    const table_request request = table_request_of(call);
    session s(err, link_options_of(call));
    if (!s.connect()) {
        return exit_failed;
    }
    t& table = prepare_grid(s, request);

    // "Открыть" into the interval of the fields; its refresh puts the file's rows in the grid.
    given_file_dialog dialog{fs::path(call.option("in"))};
    table_file_context files = file_context(s, dialog);
    if (OpenTableFile(files, table) != file_result::done) {
        return exit_failed;
    }

    // "Записать в ЭККА". Every message of the table write reports a failure, records the
    // register did not confirm included; each of those is named here as soon as its waiting
    // has ended.
    s.ctx.unconfirmed_record = [&s, &err](std::int32_t record) {
        s.meter.clear_line();
        err << "kaltrix-cli: record " << record << " was not confirmed by the register\n";
        err.flush();
    };
    const int shown_before = s.ui.messages_shown();
    s.meter.start(interval_length(request), "records");
    run_transfer_sequence(s.window, s.ui, s.state.transfer.buffer.stop_requested, &table,
                          [&](t& selected) { write_table(s.ctx, selected); });
    s.meter.finish();
    s.ctx.unconfirmed_record = nullptr;

    if (s.ui.messages_shown() != shown_before || s.interrupted()) {
        return exit_failed;
    }
    return exit_ok;
}

} // namespace kaltrix::cli
