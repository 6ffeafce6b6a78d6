#include "cli/transfer_commands.h"

#include "cli/session.h"
#include "editor/grid_fill.h"
#include "editor/table_csv.h"
#include "editor/table_file_ops.h"
#include "editor/table_file_text.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/transfer_text.h"
#include "transfer/writing.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace kaltrix::cli {

namespace {

namespace fs = std::filesystem;

// The table and interval a transfer command names, as the command line gives them.
struct table_request {
    std::int32_t table_number;
    std::int32_t from;
    std::optional<std::int32_t> to; // not given: the read takes the table, the write the file
    std::int32_t first;
};

// The three interval fields as they are typed into the grid window.
struct interval {
    std::int32_t from;
    std::int32_t to;
    std::int32_t first;

    std::int64_t length() const { return std::int64_t{to} - from + 1; }
};

// The file format of --format, or else of the file's name; the table text file by default.
bool csv_format(const invocation& call, const std::optional<fs::path>& file) {
    if (call.options.contains("format")) {
        const std::string format = call.option("format");
        if (format != "csv" && format != "text") {
            throw usage_error("--format takes text or csv, not '" + format + "'");
        }
        return format == "csv";
    }
    return file && has_csv_extension(file->filename().string());
}

table_request table_request_of(const invocation& call) {
    const std::int32_t number = parse_table_number(call.arguments.at(0));
    const catalogue tables;
    if (tables.find_number(number) == nullptr) {
        throw usage_error("no table " + std::to_string(number) + " in the catalogue");
    }
    std::optional<std::int32_t> to;
    if (call.options.contains("to")) {
        to = number_option(call, "to", 0);
    }
    return {number, number_option(call, "from", 1), to, number_option(call, "first", 1)};
}

// The interval check every read, write and open makes, made here before anything is
// connected; false once its message is shown.
bool interval_accepted(platform& ui, const t& table, const interval& fields) {
    const interval_check check =
        check_transfer_interval(table, fields.from, fields.to, fields.first);
    if (check != interval_check::ok) {
        ui.show_message(interval_check_message(check));
        return false;
    }
    return true;
}

// What a click on the table's list item prepares (the grid laid out and filled from the
// table, the table current), then the interval typed into the three fields.
t& prepare_grid(session& s, std::int32_t table_number, const interval& fields) {
    t& table = *s.state.tables.find_number(table_number);
    s.window.set_button_enabled(write_button, ShowTable(s.state.current_table, s.window, table));
    s.ctx.current_table = s.state.current_table;
    s.window.set_interval_texts(std::to_string(fields.from), std::to_string(fields.to),
                                std::to_string(fields.first));
    return table;
}

table_file_context file_context(session& s, file_dialog& dialog) {
    return {s.window, s.ui, dialog, s.state.transfer.buffer.stop_requested,
            [&s](t& table) { return ShowTable(s.state.current_table, s.window, table); }};
}

void show_about_file(platform& ui, const char* text, const fs::path& name) {
    ui.show_message(cp(text) + file_name_text(name));
}

// What a write sends: the bytes of its file and the interval they go into.
struct write_input {
    std::string bytes;
    interval fields;
};

// The file a write sends, read and checked before anything is connected: it can be read, it
// is text, and it holds a record for every row of the interval (without --to, the interval
// is the records it holds); the table takes writes. nullopt once the refusal is shown.
std::optional<write_input> checked_input(platform& ui, const t& table, const fs::path& in,
                                         const table_request& request, bool csv) {
    interval fields{request.from, request.to.value_or(request.from), request.first};
    if (request.to && !interval_accepted(ui, table, fields)) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = read_file_bytes(in);
    if (!bytes) {
        show_about_file(ui, table_file_text::cannot_open_file, in);
        return std::nullopt;
    }
    if (csv) {
        // From here on the file is the table text file it stands for.
        csv_conversion converted = table_file_from_csv(*bytes, table);
        if (!converted.table_file) {
            ui.show_message(file_name_text(in) + converted.message);
            return std::nullopt;
        }
        bytes = std::move(converted.table_file);
    }
    const table_file_contents contents = inspect_table_file(*bytes, table.get_column_count());
    if (!contents.text) {
        show_about_file(ui, table_file_text::not_table_text, in);
        return std::nullopt;
    }
    if (!request.to) {
        if (contents.records == 0) {
            show_about_file(ui, table_file_text::no_records, in);
            return std::nullopt;
        }
        // Beyond the int range is beyond every table, which the check below refuses.
        const std::int64_t last = std::int64_t{request.from} + contents.records - 1;
        fields.to = static_cast<std::int32_t>(
            std::min<std::int64_t>(last, std::numeric_limits<std::int32_t>::max()));
        if (!interval_accepted(ui, table, fields)) {
            return std::nullopt;
        }
    }
    // A row the file holds no record for would go into the register blank.
    if (contents.records < fields.length()) {
        ui.show_message(
            cp(table_file_text::too_few_records_before) + std::to_string(contents.records) +
            cp(table_file_text::too_few_records_middle) + std::to_string(fields.length()) +
            cp(table_file_text::too_few_records_after));
        return std::nullopt;
    }
    if (table.get_write_permitted() == 0) {
        ui.show_message(cp(transfer_text::read_only));
        return std::nullopt;
    }
    return write_input{std::move(*bytes), fields};
}

} // namespace

int run_read(const invocation& call, std::ostream& out, std::ostream& err) {
    const table_request request = table_request_of(call);
    const std::optional<fs::path> out_path =
        call.options.contains("out") ? std::optional(fs::path(call.option("out"))) : std::nullopt;
    const bool csv = csv_format(call, out_path);
    session s(err, link_options_of(call));
    const interval fields{
        request.from,
        request.to.value_or(s.state.tables.find_number(request.table_number)->get_record_count()),
        request.first};
    // Refused before connecting: a read that could not be checked or saved reads for nothing.
    // The output file is not created or touched before the read succeeded.
    if (!interval_accepted(s.ui, *s.state.tables.find_number(request.table_number), fields)) {
        return exit_failed;
    }
    if (out_path && !file_replaceable(*out_path)) {
        show_about_file(s.ui, table_file_text::cannot_open_file, *out_path);
        return exit_failed;
    }
    if (!s.connect()) {
        return exit_failed;
    }
    t& table = prepare_grid(s, request.table_number, fields);

    // "Прочитать из ЭККА"; the refresh after the read runs only when the read succeeded.
    bool read_done = false;
    s.meter.start(fields.length(), "records");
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
    given_file_dialog dialog(out_path.value_or(fs::path("-")));
    table_file_context files = file_context(s, dialog);
    if (csv) {
        files.format = format_table_csv;
    }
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
    const fs::path in(call.option("in"));
    const bool csv = csv_format(call, in);
    session s(err, link_options_of(call));
    const std::optional<write_input> input =
        checked_input(s.ui, *s.state.tables.find_number(request.table_number), in, request, csv);
    if (!input) {
        return exit_failed;
    }
    const interval& fields = input->fields;
    if (!s.connect()) {
        return exit_failed;
    }
    t& table = prepare_grid(s, request.table_number, fields);

    // "Открыть" into the interval of the fields; its refresh puts the file's rows in the grid.
    // It opens the bytes just checked, not the file again, which may have changed since.
    given_file_dialog dialog{in};
    table_file_context files = file_context(s, dialog);
    files.load = [&input](const fs::path&) { return std::optional<std::string>(input->bytes); };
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
    s.meter.start(fields.length(), "records");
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
