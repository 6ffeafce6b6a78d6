/*
 * Moves a table's rows to and from a file chosen in a dialog, running each operation inside
 * run_operation so that the button handling surrounds it. Both directions check the interval held
 * by the table before any dialog appears, and let the chosen name decide between CSV and the
 * table's own format. A save builds all its bytes before handing them to the context's store. An
 * open passes its bytes through a chain of refusals and touches the rows only after the last of
 * them. The context supplies the window, dialogs, storage and formatting, so the same code serves
 * different callers.
 */
#include "editor/table_file_ops.h"
#include "tables/catalogue.h"

#include "base/errors.h"
#include "base/platform.h"
#include "base/utf8_path.h"
#include "editor/grid_view.h"
#include "editor/table_file_text.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <cstdint>
#include <ios>
#include <utility>

namespace kaltrix {

namespace {

void show_cannot_open(platform& ui, const std::filesystem::path& chosen, std::string_view reason) {
    ui.show_message(cp(table_file_text::cannot_open_file) + file_name_text(chosen) +
                    reason_text(reason));
}

// The test of csv_by_name comes first and also protects the callers: they dereference the options
// only after this returned true. Without options a name ending in ".csv" is treated like any
// other.
bool chosen_csv(const table_file_context& ctx, const std::filesystem::path& chosen) {
    return ctx.csv_by_name && has_csv_extension(utf8_of(chosen.filename()));
}

std::string dialog_filter(const table_file_context& ctx, const t& table) {
    return ctx.csv_by_name ? filter_with_csv(table.get_file_filter()) : table.get_file_filter();
}

// The checks a save and an open make on their interval before the dialog: the interval
// itself first, then Edit4 as it stands (a field that is no number throws conversion_error).
bool interval_accepted(table_file_context& ctx, const t& table, std::int32_t start,
                       std::int32_t end) {
    // Tested before Edit4 is converted, so a bad interval gets its message even when that field
    // holds no number.
    if (!table.check_interval(start, end)) {
        ctx.ui.show_message(interval_check_message(interval_check::bad_interval));
        return false;
    }
    const std::int32_t first = to_int(ctx.window.first_text());
    const interval_check check = check_transfer_interval(table, start, end, first);
    if (check != interval_check::ok) {
        ctx.ui.show_message(interval_check_message(check));
        return false;
    }
    return true;
}

} // namespace

// With "Text|*.txt|All|*.*" the bars found are at 4 and 10: the result is "Text|*.txt|", the CSV
// pair, then "|All|*.*". The bar at 10 is used twice, once to end the first pair and once to start
// the rest.
std::string filter_with_csv(const std::string& filter) {
    const std::size_t first_pattern = filter.find('|');
    if (first_pattern == std::string::npos) {
        return filter;
    }
    const std::size_t first_pair_end = filter.find('|', first_pattern + 1);
    const std::string csv_pair = cp(table_file_text::csv_filter);
    // A single pair has no bar after its pattern, so the CSV pair goes at the end with a bar of
    // its own.
    if (first_pair_end == std::string::npos) {
        return filter + "|" + csv_pair;
    }
    return filter.substr(0, first_pair_end + 1) + csv_pair + filter.substr(first_pair_end);
}

std::string refused_record_message(std::int64_t record, const std::filesystem::path& file) {
    // Records count from 0 in the code and from 1 in the message: record 0 is shown as 1.
    return cp(table_file_text::refused_cell_before) + std::to_string(record + 1) +
           cp(table_file_text::refused_cell_after) + file_name_text(file);
}

file_result SaveTableFile(table_file_context& ctx, const t& table, save_naming naming) {
    // Each early return that sets nothing else reports a refusal; the lambda changes this by
    // reference.
    file_result result = file_result::refused;
    run_operation(ctx.window, ctx.ui, ctx.stop_requested, [&] {
        if (!table.get_has_data()) {
            ctx.ui.show_message(cp(table_file_text::no_data));
            return;
        }
        // The interval of the last read, write or open; the fields may say otherwise by now.
        const std::int32_t start = table.get_interval_start();
        const std::int32_t end = table.get_interval_end();
        if (!interval_accepted(ctx, table, start, end)) {
            return;
        }
        const std::optional<std::filesystem::path> chosen = ctx.dialog.choose_save_file(
            dialog_filter(ctx, table), save_dialog_title(table.get_dialog_title()), {});
        if (!chosen) {
            result = file_result::cancelled;
            return;
        }
        // Decided on the name as chosen, before an extension can be added, because a CSV name must
        // stay as it is.
        const bool csv = chosen_csv(ctx, *chosen);
        const std::filesystem::path path =
            naming == save_naming::default_extension && !csv
                ? with_default_extension(*chosen, table.get_default_ext())
                : *chosen;
        const std::string bytes = csv ? format_table_csv(table, start, end, *ctx.csv_by_name)
                                      : ctx.format(table, start, end);
        // The old file is replaced only by a complete new one, so a save that fails half-way
        // (a full disk, a folder that takes no new files) costs nothing.
        file_status stored;
        // Both kinds of failure become a status, so they take the same path as one that store
        // returns. Other exceptions leave the lambda.
        try {
            stored = ctx.store(path, bytes);
        } catch (const std::filesystem::filesystem_error& e) {
            stored = file_status::failed(e.code().message());
        } catch (const std::ios_base::failure& e) {
            stored = file_status::failed(e.code().message());
        }
        if (!stored) {
            // Names the file as the user chose it, which can differ from path when the default
            // extension was added.
            show_cannot_open(ctx.ui, *chosen, stored.reason);
            result = file_result::failed;
            return;
        }
        result = file_result::done;
    });
    return result;
}

file_result OpenTableFile(table_file_context& ctx, t& table, std::int32_t* rows_loaded) {
    file_result result = file_result::refused;
    // Cleared up front, so every path that loads nothing leaves 0 here.
    if (rows_loaded != nullptr) {
        *rows_loaded = 0;
    }
    bool refreshed = false;
    run_operation(ctx.window, ctx.ui, ctx.stop_requested, [&] {
        // Stored before any check, whatever happens next.
        IntervalToTable(ctx.window, table);
        // Read back from the table, so the checks and the load work on the interval just stored.
        const std::int32_t start = table.get_interval_start();
        const std::int32_t end = table.get_interval_end();
        if (!interval_accepted(ctx, table, start, end)) {
            return;
        }
        const std::optional<std::filesystem::path> chosen =
            ctx.dialog.choose_open_file(dialog_filter(ctx, table), table.get_dialog_title(), {});
        if (chosen) {
            // Declared outside the branches because text may view this string until the rows are
            // loaded.
            std::optional<std::string> bytes;
            std::string_view text;
            // These bytes skip the size limit, the decoding and the CSV conversion, but still pass
            // the text and record checks below.
            if (ctx.bytes_at_hand != nullptr) {
                text = *ctx.bytes_at_hand;
            } else {
                const std::uint64_t limit = table_file_size_limit(table);
                file_read read;
                try {
                    read = ctx.load(*chosen, limit);
                } catch (const std::filesystem::filesystem_error& e) {
                    // Only the reason is filled in; bytes stays empty, and the test below reports
                    // the failure.
                    read.reason = e.code().message();
                } catch (const std::ios_base::failure& e) {
                    read.reason = e.code().message();
                }
                // Comes before the test for missing bytes, so an oversized file gets its own
                // message and counts as refused, not failed.
                if (read.too_large) {
                    ctx.ui.show_message(
                        too_large_message(file_name_text(*chosen), read.size, limit));
                    return;
                }
                if (!read.bytes) {
                    show_cannot_open(ctx.ui, *chosen, read.reason);
                    result = file_result::failed;
                    return;
                }
                bytes = std::move(read.bytes);
                const file_text_decoding decoding = decode_file_text(*bytes);
                if (!decoding.ok()) {
                    ctx.ui.show_message(file_name_text(*chosen) + text_refusal(decoding));
                    return;
                }
                if (chosen_csv(ctx, *chosen)) {
                    // The encoding found by the decoding goes along, so decoding has to come
                    // first. The record limit is computed in 64 bits: rows 5 ... 14 give 10.
                    csv_conversion converted =
                        table_file_from_csv(*bytes, table,
                                            {.encoding = decoding.encoding,
                                             .preferred_separator = ctx.csv_by_name->separator,
                                             .max_records = std::int64_t{end} - start + 1});
                    if (!converted.table_file) {
                        ctx.ui.show_message(file_name_text(*chosen) + converted.message);
                        return;
                    }
                    // From here on a converted CSV is in the table file's own form and follows the
                    // same path as any other file.
                    bytes = std::move(converted.table_file);
                }
                // Taken only after the last assignment to bytes, since replacing the string would
                // leave the view dangling.
                text = *bytes;
            }
            // A picture or a binary file read as cells would put garbage in every row.
            if (!inspect_table_file(text, table.get_column_count()).text) {
                ctx.ui.show_message(cp(table_file_text::not_table_text) + file_name_text(*chosen));
                return;
            }
            // Looks at no more records than the load may store: for rows 3 ... 5 that is records 0
            // ... 2, and a bad cell in record 3 does not refuse the file. It must precede the
            // load, or rows could be changed before the refusal.
            if (const auto refused =
                    refused_record(text, table.get_column_count(), end - start + 1)) {
                ctx.ui.show_message(refused_record_message(*refused, *chosen));
                return;
            }
            const int loaded = load_table_file(table, start, end, text);
            if (rows_loaded != nullptr) {
                *rows_loaded = loaded;
            }
            result = file_result::done;
        } else {
            result = file_result::cancelled;
        }
        // A cancelled dialog refreshes too: the grid then shows the table with the interval
        // just stored, or the defaults for a table without data.
        if (ctx.show_table) {
            ctx.show_table(table);
        }
        // Reached only after a load or a cancelled dialog; the early returns above skip it and so
        // leave the write button alone.
        refreshed = true;
    });
    // After the restore, which would otherwise take back the write button.
    if (refreshed && table.get_has_data()) {
        ctx.window.set_button_enabled(write_button, true);
    }
    return result;
}

} // namespace kaltrix
