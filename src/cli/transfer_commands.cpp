#include "cli/transfer_commands.h"

#include "base/files.h"
#include "base/utf8_path.h"
#include "cli/session.h"
#include "cli/texts.h"
#include "editor/changed_rows.h"
#include "editor/grid_fill.h"
#include "editor/table_csv.h"
#include "editor/table_file.h"
#include "editor/table_file_ops.h"
#include "editor/table_file_text.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/transfer_text.h"
#include "transfer/write_proof.h"
#include "transfer/writing.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kaltrix::cli {

namespace {

// The interval options of read, write and diff.
command_options& interval_options(command_options& o) {
    return o.value("from", "N", "the first grid row (default 1)")
        .value("to", "M", "the last grid row")
        .value("first", "K",
               "the register record the first row goes to or comes from "
               "(default 1)")
        .value("format", "text|csv",
               "the file's format: the table text file, or CSV with a header line "
               "(default: csv for a name ending in .csv, text otherwise)");
}

} // namespace

void declare_read(command_options& o) {
    o.arguments("TABLE", 1, 1).link();
    interval_options(o)
        .value("csv-separator", ",|;|tab", "the separator of a CSV file written (default \",\")")
        .value("csv-encoding", "utf-8|cp1251",
               "the encoding of a CSV file written (default "
               "utf-8)")
        .value("o,out", "FILE",
               "save to FILE, replaced only once the read succeeded "
               "(default: standard output)")
        .value("out-dir", "DIR",
               "with --devices: save DIR/<ID>.<the table's extension> for "
               "each register")
        .describe("Reads records N ... M (default all) of register table TABLE from register "
                  "record K (default 1) into the table's text file. The interval, and that "
                  "FILE can be written, are checked before connecting; a read that fails or "
                  "is stopped writes nothing.")
        .example("read 0 --from 1 --to 30 --out goods.ART")
        .example("read 0 --to 40 --out goods.csv");
}

void declare_write(command_options& o) {
    o.arguments("TABLE --in FILE", 1, 1).link();
    interval_options(o)
        .value("csv-separator", ",|;|tab",
               "for a CSV file of one column: its separator (otherwise its header line tells)")
        .value("i,in", "FILE", "the table's text file (or CSV file) to write")
        .flag("gather", "send the records gathered into frames of up to 1500 bytes")
        .flag("changed-only", "read the records first and write only those that differ")
        .flag("allow-empty", "write a file whose records are all empty (refused otherwise)")
        .flag("verify", "read the records back and name every one that differs (exit 1)")
        .value("backup", "DIR",
               "first save the records about to be overwritten as DIR/<ID>-<TABLE>-<date>-"
               "<time> with the table's extension; a write of that file undoes the write")
        .describe("Opens FILE into records N (default 1) ... M (default: as many as FILE "
                  "holds) and writes them into register table TABLE from register record K "
                  "(default 1); FILE must hold a record for every one. The interval and FILE "
                  "are checked before connecting, and nothing is sent when one is refused.")
        .example("write 0 --in goods.ART --from 1 --to 30")
        .example("--dev DEMO2 write 0 --in goods.csv --changed-only");
}

void declare_diff(command_options& o) {
    o.arguments("TABLE --in FILE", 1, 1).link();
    interval_options(o)
        .value("csv-separator", ",|;|tab",
               "for a CSV file of one column: its separator (otherwise its header line tells)")
        .value("i,in", "FILE", "the table's text file (or CSV file) to compare with")
        .flag("exit-code", "exit with 1 when a record differs")
        .describe("Reads the register's records N (default 1) ... M (default: as many as FILE "
                  "holds) from register record K (default 1) and prints each that differs "
                  "from FILE: its register record number, the file's text and the "
                  "register's, tab-separated; then the counts.")
        .example("diff 0 --in goods.ART --exit-code");
}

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
            throw usage_error(tr("--format takes text or csv, not '{1}'", {format}));
        }
        return format == "csv";
    }
    return file && has_csv_extension(file->filename().string());
}

// How read writes a CSV file: --csv-separator (",", ";" or "tab") and --csv-encoding (utf-8
// or cp1251). A CSV read tells its separator from its header line and prefers the one
// given for a table of one column.
csv_options csv_options_of(const invocation& call) {
    csv_options options;
    if (call.options.contains("csv-separator")) {
        const std::string text = call.option("csv-separator");
        const std::optional<char> separator = csv_separator_of(text);
        if (!separator) {
            throw usage_error(tr("--csv-separator takes \",\", \";\" or tab, not '{1}'", {text}));
        }
        options.separator = *separator;
    }
    if (call.options.contains("csv-encoding")) {
        const std::string text = call.option("csv-encoding");
        if (text == "cp1251" || text == "windows-1251") {
            options.encoding = text_encoding::cp1251;
        } else if (text != "utf-8" && text != "utf8") {
            throw usage_error(tr("--csv-encoding takes utf-8 or cp1251, not '{1}'", {text}));
        }
    }
    return options;
}

table_request table_request_of(const invocation& call) {
    const std::int32_t number = parse_table_number(call.arguments.at(0));
    const catalogue tables;
    if (tables.find_number(number) == nullptr) {
        throw usage_error(tr("no table {1} in the catalogue", {std::to_string(number)}));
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

// What a click on the table's list item prepares (the table current, and with layout the
// grid laid out and filled from the table), then the interval typed into the three fields.
// A read or a comparison shows no grid and needs no layout.
enum class grid_use { layout, none };
t& prepare_grid(session& s, std::int32_t table_number, const interval& fields,
                grid_use use = grid_use::layout) {
    t& table = *s.state.tables.find_number(table_number);
    bool has_data = table.get_has_data();
    if (use == grid_use::layout) {
        has_data = ShowTable(s.state.current_table, s.window, table);
    } else {
        s.state.current_table = &table;
        SetIntervalFields(s.window, table, s.window.reset_record_counter());
    }
    s.window.set_button_enabled(write_button, has_data);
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

// What a file given with --in is for: written into the register, or compared with it.
enum class input_use { write, compare };

// Whether the first `records` records of a table file hold no text at all.
bool only_empty_records(std::string_view bytes, int columns, std::int64_t records) {
    bool empty = true;
    parse_table_file(bytes, columns, static_cast<int>(records), [&](int, t_base&& row) {
        for (const auto& [column, cell] : row.cells()) {
            empty = empty && cell.text().empty();
        }
    });
    return empty;
}

// The file a write sends, read and checked before anything is connected: it can be read, it
// is text, and it holds a record for every row of the interval (without --to, the interval
// is the records it holds); the table takes writes. A file compared may hold fewer records
// and the table may be read-only. nullopt once the refusal is shown.
std::optional<write_input> checked_input(platform& ui, const t& table, const fs::path& in,
                                         const table_request& request, bool csv,
                                         const csv_options& csv_written,
                                         input_use use = input_use::write,
                                         bool allow_empty = false) {
    interval fields{request.from, request.to.value_or(request.from), request.first};
    if (request.to && !interval_accepted(ui, table, fields)) {
        return std::nullopt;
    }
    // "-": standard input. Refused before a byte is kept when larger than the table's files.
    const std::uint64_t limit = table_file_size_limit(table);
    file_read read =
        in == "-" ? read_descriptor_limited(STDIN_FILENO, limit) : read_file_limited(in, limit);
    if (read.too_large) {
        ui.show_message(too_large_message(file_name_text(in), read.size, limit));
        return std::nullopt;
    }
    if (!read.bytes) {
        ui.show_message(cp(table_file_text::cannot_open_file) + file_name_text(in) +
                        reason_text(read.reason));
        return std::nullopt;
    }
    std::optional<std::string> bytes = std::move(read.bytes);
    // UTF-8 or code page 1251, from here on code page 1251 as every table text.
    const file_text_decoding decoding = decode_file_text(*bytes);
    if (!decoding.ok()) {
        ui.show_message(file_name_text(in) + text_refusal(decoding));
        return std::nullopt;
    }
    if (csv) {
        // From here on the file is the table text file it stands for. Records past the
        // table's last are counted, not kept: the interval check refuses them anyway.
        csv_conversion converted =
            table_file_from_csv(*bytes, table,
                                {.encoding = decoding.encoding,
                                 .preferred_separator = csv_written.separator,
                                 .max_records = std::int64_t{table.get_record_count()} + 1});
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
    const std::int64_t checked_records =
        request.to ? fields.length()
                   : std::min<std::int64_t>(contents.records, table.get_record_count());
    if (const auto refused =
            refused_record(*bytes, table.get_column_count(), static_cast<int>(checked_records))) {
        ui.show_message(refused_record_message(*refused, in));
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
    if (use == input_use::compare) {
        return write_input{std::move(*bytes), fields};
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
    // A file of nothing but separators would blank the register's records.
    if (!allow_empty && only_empty_records(*bytes, table.get_column_count(), fields.length())) {
        show_about_file(ui, table_file_text::only_empty_records, in);
        return std::nullopt;
    }
    return write_input{std::move(*bytes), fields};
}

// "Прочитать из ЭККА" on the interval of the fields; true when it succeeded and was not
// stopped, the rows read being in the table. Nobody looks at the grid here, and files,
// comparisons and writes take the table's rows or open the file into the grid afresh, so the
// records go straight into the table, and what ShowTable does after the read is done without
// laying the grid out and filling it: for 14000 records that was most of the command's work.
bool read_interval(session& s, t& table, const interval& fields,
                   const std::function<void(const t_base&)>& each_row = {},
                   row_keeping keeping = row_keeping::kept) {
    bool read_done = false;
    s.meter.start(fields.length(), "records");
    run_transfer_sequence(
        s.window, s.ui, s.state.transfer.buffer.stop_requested, &table, [&](t& selected) {
            read_into_table(
                s.ctx, selected,
                [&](t& shown) {
                    read_done = true;
                    s.state.current_table = &shown;
                    SetIntervalFields(s.window, shown, s.window.reset_record_counter());
                    return shown.get_has_data();
                },
                each_row, keeping);
        });
    s.meter.finish();
    return read_done && !s.interrupted();
}

// The interval's records of the file's bytes beside those of the table (as just read).
std::vector<record_pair> interval_pairs(const t& table, const interval& fields,
                                        std::string_view bytes) {
    return pair_records(table, fields.from, fields.to, fields.first, bytes);
}

// Where a read's file goes as its lines come: into the temporary file that becomes the file
// once the read succeeded, or (standard output) held until then, so that a failed read
// writes nothing.
class read_output {
public:
    explicit read_output(const fs::path* save_to) {
        if (save_to != nullptr) {
            file_.emplace(*save_to);
        }
    }
    file_status begin() { return file_ ? file_->begin() : file_status(true); }
    void add(std::string_view bytes) {
        if (file_) {
            file_->append(bytes);
        } else {
            held_.append(bytes);
        }
    }
    // The file in place, or the bytes held written to out.
    file_status finish(std::ostream& out) {
        if (file_) {
            return file_->commit();
        }
        if (is_terminal_output(out)) {
            const std::string shown = in_terminal_encoding(held_);
            out.write(shown.data(), static_cast<std::streamsize>(shown.size()));
        } else {
            out.write(held_.data(), static_cast<std::streamsize>(held_.size()));
        }
        out.flush();
        return out.good();
    }

private:
    std::optional<file_replacement> file_;
    std::string held_;
};

register_result read_register(session& s, std::ostream& out, const fs::path* save_to,
                              std::int32_t table_number, const interval& fields, bool csv,
                              const csv_options& csv_written) {
    register_result result;
    if (!s.connect_register()) {
        return result;
    }
    t& table = prepare_grid(s, table_number, fields, grid_use::none);

    // "Прочитать из ЭККА" and "Сохранить", the file's lines written as the rows come, while
    // the register answers the next requests; no table of the rows is kept beside them. A
    // stopped or failed read leaves the file as it was.
    const auto cannot_save = [&](const file_status& status) {
        s.ui.show_message(cp(table_file_text::cannot_open_file) + file_name_text(*save_to) +
                          reason_text(status.reason));
    };
    read_output output(save_to);
    if (const file_status begun = output.begin(); !begun) {
        cannot_save(begun);
        return result;
    }
    const auto columns = static_cast<std::size_t>(std::max(table.get_column_count(), 0));
    const bool utf8 = csv_written.encoding == text_encoding::utf8;
    csv_record csv_fields(columns);
    if (csv) {
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string title = table.get_title(static_cast<std::int32_t>(c));
            csv_fields[c] = utf8 ? cp1251_to_utf8(title) : title;
        }
        output.add(format_csv_record(csv_fields, csv_written.separator));
    }
    table_file_writer lines(table.get_column_count());
    constexpr int lines_at_once = 256;
    int lines_held = 0;
    const auto each_row = [&](const t_base& row) {
        if (csv) {
            for (std::size_t c = 0; c < columns; ++c) {
                const std::string cell = row.get_cell(static_cast<std::int32_t>(c));
                csv_fields[c] = utf8 ? cp1251_to_utf8(cell) : cell;
            }
            output.add(format_csv_record(csv_fields, csv_written.separator));
            return;
        }
        lines.add_line(&row);
        if (++lines_held == lines_at_once) {
            output.add(lines.take());
            lines_held = 0;
        }
    };
    if (!read_interval(s, table, fields, each_row, row_keeping::passed_on)) {
        result.records = s.window.progress();
        return result;
    }
    output.add(lines.take());
    result.records = fields.length();
    if (const file_status saved = output.finish(out); !saved) {
        if (save_to != nullptr) {
            cannot_save(saved);
        }
        result.status = exit_failed;
        return result;
    }
    result.status = exit_ok;
    return result;
}

// What write and diff send or compare, checked once for every register they go to.
struct input_plan {
    std::int32_t table_number;
    fs::path file;
    write_input input;
};

// How a write goes: its options beside the file.
struct write_options {
    bool gather = false;            // --gather
    bool changed_only = false;      // --changed-only
    bool verify = false;            // --verify
    std::optional<fs::path> backup; // --backup DIR
};

register_result write_register(session& s, const input_plan& plan, const write_options& how) {
    register_result result;
    const interval& fields = plan.input.fields;
    if (!s.connect_register()) {
        return result;
    }
    t& table = prepare_grid(s, plan.table_number, fields);
    s.ctx.gather_writes = how.gather;

    // --changed-only: what the register holds decides which records go out. --backup keeps
    // it before anything is sent; one read serves both.
    std::set<std::int32_t> changed;
    // The session outlives this write (a profile write goes on with the next table on it):
    // nothing of this write's own stays in its context, whichever way the write ends.
    struct write_scope {
        transfer_context& ctx;
        explicit write_scope(transfer_context& c) : ctx(c) {}
        write_scope(const write_scope&) = delete;
        write_scope& operator=(const write_scope&) = delete;
        ~write_scope() {
            ctx.only_rows = nullptr;
            ctx.unconfirmed_record = nullptr;
        }
    } const scope{s.ctx};
    if (how.changed_only || how.backup) {
        if (!read_interval(s, table, fields)) {
            return result;
        }
    }
    if (how.backup) {
        const std::optional<fs::path> image =
            save_before_image(s.ctx, table, fields.from, fields.to, *how.backup);
        if (!image) {
            return result;
        }
        s.meter.clear_line();
        s.err() << "kaltrix-cli: "
                << tr("the records before the write are in {1}", {utf8_of(*image)}) << '\n';
    }
    if (how.changed_only) {
        changed = differing_rows(interval_pairs(table, fields, plan.input.bytes));
        s.ctx.only_rows = &changed;
    }

    // "Открыть" into the interval of the fields; its refresh puts the file's rows in the grid.
    // It opens the bytes checked before connecting, not the file again, which may have
    // changed since.
    given_file_dialog dialog{plan.file};
    table_file_context files = file_context(s, dialog);
    files.bytes_at_hand = &plan.input.bytes;
    if (OpenTableFile(files, table) != file_result::done) {
        return result;
    }

    // "Записать в ЭККА". Every message of the table write reports a failure, records the
    // register did not confirm included; each of those is named here as soon as its waiting
    // has ended.
    std::ostream& err = s.err();
    s.ctx.unconfirmed_record = [&s, &err](std::int32_t record) {
        s.meter.clear_line();
        err << "kaltrix-cli: "
            << tr("record {1} was not confirmed by the register", {std::to_string(record)}) << '\n';
        err.flush();
    };
    const int shown_before = s.ui.messages_shown();
    s.meter.start(fields.length(), "records");
    run_transfer_sequence(s.window, s.ui, s.state.transfer.buffer.stop_requested, &table,
                          [&](t& selected) { write_table(s.ctx, selected); });
    s.meter.finish();
    s.ctx.unconfirmed_record = nullptr;

    bool failed = s.ui.messages_shown() != shown_before || s.interrupted();
    // --verify: the records read back, each that differs from what was sent named.
    if (how.verify && !failed) {
        s.meter.start(fields.length(), "records");
        const verification checked = verify_written(s.ctx, table);
        s.meter.finish();
        s.meter.clear_line();
        if (!checked.read || s.interrupted()) {
            err << "kaltrix-cli: " << tr("the records written could not be read back") << '\n';
            failed = true;
        }
        for (const record_difference& d : checked.differences) {
            err << "kaltrix-cli: "
                << tr("record {1} differs after the write: sent {2}, the register holds {3}",
                      {std::to_string(d.register_record), diff_text(d.sent), diff_text(d.held)})
                << '\n';
        }
        if (checked.read) {
            err << "kaltrix-cli: "
                << tr("verified {1} record(s), {2} differ",
                      {std::to_string(checked.compared),
                       std::to_string(checked.differences.size())})
                << '\n';
        }
        failed = failed || !checked.differences.empty();
    }
    s.ctx.only_rows = nullptr;
    if (how.changed_only) {
        s.meter.clear_line();
        const std::string written = std::to_string(changed.size());
        const std::string skipped = std::to_string(fields.length() - std::ssize(changed));
        err << "kaltrix-cli: "
            << (failed
                    ? tr("tried to write {1} changed record(s), skipped {2} unchanged",
                         {written, skipped})
                    : tr("wrote {1} changed record(s), skipped {2} unchanged", {written, skipped}))
            << '\n';
    }
    result.records = failed             ? s.window.progress()
                     : how.changed_only ? std::ssize(changed)
                                        : fields.length();
    result.status = failed ? exit_failed : exit_ok;
    return result;
}

register_result diff_register(session& s, std::ostream& out, const input_plan& plan,
                              bool exit_code) {
    register_result result;
    const interval& fields = plan.input.fields;
    if (!s.connect_register()) {
        return result;
    }
    t& table = prepare_grid(s, plan.table_number, fields, grid_use::none);
    // Each record compared as it comes, no table of them kept; the lines of those that differ
    // go out once the read succeeded, so that a failed read prints none.
    const std::int32_t columns = table.get_column_count();
    const file_records in_file = file_record_texts(plan.input.bytes, columns, fields.length());
    std::int64_t same = 0;
    std::int64_t differ = 0;
    std::int64_t not_in_file = 0;
    std::int32_t index = 0;
    std::string differences;
    const auto each_row = [&](const t_base& row) {
        const record_pair pair = pair_record(in_file, index, fields.first + index,
                                             fields.from - 1 + index, row, columns);
        ++index;
        if (!pair.differs()) {
            ++same;
            return;
        }
        ++differ;
        not_in_file += pair.file ? 0 : 1;
        differences += std::to_string(pair.register_record) + '\t' +
                       diff_text(pair.file.value_or("")) + '\t' + diff_text(pair.held) + '\n';
    };
    if (!read_interval(s, table, fields, each_row, row_keeping::passed_on)) {
        result.records = s.window.progress();
        return result;
    }
    out << differences;
    result.summary = "records: " + std::to_string(fields.length()) +
                     ", same: " + std::to_string(same) + ", differ: " + std::to_string(differ) +
                     ", not in file: " + std::to_string(not_in_file);
    out << result.summary << '\n';
    out.flush();
    result.records = fields.length();
    result.status = exit_code && differ > 0 ? exit_failed : exit_ok;
    // The comparison ran: another try would only read the same records again.
    result.retryable = false;
    return result;
}

// The --in file of write and diff, checked before anything is connected.
std::shared_ptr<const input_plan> checked_plan(const invocation& call, platform& ui,
                                               const char* command, input_use use) {
    const bool allow_empty = call.options.contains("allow-empty");
    if (!call.options.contains("in")) {
        throw usage_error(tr("'{1}' needs --in FILE", {command}));
    }
    const table_request request = table_request_of(call);
    const fs::path in(call.option("in"));
    const bool csv = csv_format(call, in);
    const catalogue tables;
    std::optional<write_input> input =
        checked_input(ui, *tables.find_number(request.table_number), in, request, csv,
                      csv_options_of(call), use, allow_empty);
    if (!input) {
        return nullptr;
    }
    return std::make_shared<const input_plan>(
        input_plan{request.table_number, in, std::move(*input)});
}

} // namespace

std::string diff_text(std::string_view cp1251) {
    std::string escaped;
    for (const char c : cp1251_to_utf8(cp1251)) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::optional<register_command> prepare_read(const invocation& call, platform& ui) {
    const table_request request = table_request_of(call);
    const std::optional<fs::path> out_path =
        call.options.contains("out") ? std::optional(fs::path(call.option("out"))) : std::nullopt;
    const bool csv = csv_format(call, out_path);
    const csv_options csv_written = csv_options_of(call);
    const catalogue tables;
    const t& table = *tables.find_number(request.table_number);
    const interval fields{request.from, request.to.value_or(table.get_record_count()),
                          request.first};
    // Refused before connecting: a read that could not be checked reads for nothing.
    if (!interval_accepted(ui, table, fields)) {
        return std::nullopt;
    }
    const std::int32_t number = request.table_number;
    return register_command{
        [number, fields, csv, csv_written](session& s, std::ostream& out, const fs::path* save_to) {
            return read_register(s, out, save_to, number, fields, csv, csv_written);
        },
        csv ? std::string(".csv") : cp1251_to_utf8(table.get_default_ext())};
}

std::optional<register_command> prepare_write(const invocation& call, platform& ui) {
    write_options how;
    how.gather = call.options.contains("gather");
    how.changed_only = call.options.contains("changed-only");
    how.verify = call.options.contains("verify");
    if (call.options.contains("backup")) {
        how.backup = path_of_utf8(call.option("backup"));
        // Refused before connecting: a write whose before-image has nowhere to go.
        std::error_code error;
        if (!fs::is_directory(*how.backup, error)) {
            throw usage_error(tr("--backup: no folder '{1}'", {call.option("backup")}));
        }
    }
    std::shared_ptr<const input_plan> plan = checked_plan(call, ui, "write", input_use::write);
    if (!plan) {
        return std::nullopt;
    }
    return register_command{[plan, how](session& s, std::ostream&, const fs::path*) {
                                return write_register(s, *plan, how);
                            },
                            {}};
}

std::optional<register_command> prepare_diff(const invocation& call, platform& ui) {
    const bool exit_code = call.options.contains("exit-code");
    std::shared_ptr<const input_plan> plan = checked_plan(call, ui, "diff", input_use::compare);
    if (!plan) {
        return std::nullopt;
    }
    return register_command{[plan, exit_code](session& s, std::ostream& out, const fs::path*) {
                                return diff_register(s, out, *plan, exit_code);
                            },
                            {}};
}

int run_read(const invocation& call, std::ostream& out, std::ostream& err) {
    // "-" is standard output, as no --out at all.
    const std::optional<fs::path> out_path =
        call.options.contains("out") && call.option("out") != "-"
            ? std::optional(fs::path(call.option("out")))
            : std::nullopt;
    return run_on_register(call, out, err, prepare_read, out_path ? &*out_path : nullptr);
}

int run_write(const invocation& call, std::ostream& out, std::ostream& err) {
    return run_on_register(call, out, err, prepare_write);
}

int run_diff(const invocation& call, std::ostream& out, std::ostream& err) {
    return run_on_register(call, out, err, prepare_diff);
}

} // namespace kaltrix::cli
