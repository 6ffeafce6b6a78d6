/*
 * Backs up register records before a write and checks them after it. Both paths take the interval
 * from the grid window's fields, read the register into a copy of the table with the row marks set
 * aside, and go on only if the copy's interval shows a full read. The backup then goes to a dated
 * file; the check compares sent and held cells row by row. The fields must therefore still hold
 * the written interval when the check runs.
 */
#include "transfer/write_proof.h"

#include "base/errors.h"
#include "base/files.h"
#include "base/platform.h"
#include "base/utf8_path.h"
#include "editor/cell_guard.h"
#include "editor/grid_view.h"
#include "editor/row_marks.h"
#include "editor/table_file.h"
#include "link/link_display.h"
#include "tables/table.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/transfer_text.h"

#include <cstdio>
#include <system_error>

namespace kaltrix {

namespace {

namespace fs = std::filesystem;

// The read of a copy leaves the row marks alone: they tell where the grid's rows came from.
class marks_aside {
public:
    // Clears the context's marks for the life of this object; the destructor puts them back, also
    // when the read throws.
    explicit marks_aside(transfer_context& ctx) : ctx_(ctx), kept_(ctx.marks) {
        ctx.marks = nullptr;
    }
    marks_aside(const marks_aside&) = delete;
    marks_aside& operator=(const marks_aside&) = delete;
    ~marks_aside() { ctx_.marks = kept_; }

private:
    transfer_context& ctx_;
    row_marks* kept_;
};

// A copy of the table whose interval tells whether a read filled all of start ... end.
t blank_interval_copy(const t& table) {
    // The copy starts with the table's own contents, so the interval is reset to 0 ... 0:
    // otherwise rows the read never reached could pass for rows read from the register.
    t copy = table;
    copy.set_interval_start(0);
    copy.set_interval_end(0);
    return copy;
}

bool read_whole(const t& copy, std::int32_t start, std::int32_t end) {
    return copy.get_interval_start() == start && copy.get_interval_end() == end;
}

std::string dated(const std::tm& when) {
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0: tm_year 124, tm_mon 2, day 5, 09:07:02 gives
    // "20240305-090702".
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return text;
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    return when;
}

void refuse(transfer_context& ctx, const std::string& why) {
    // why is inserted unconverted, so callers pass it already in code page 1251.
    ctx.ui.show_message(cp(transfer_text::before_image_failed) + why +
                        cp(transfer_text::before_image_failed_after));
}

// The fields' interval, as the read and the write take it.
struct fields_interval {
    std::int32_t start;
    std::int32_t end;
};
fields_interval interval_of(const grid_view& window) {
    return {to_int(window.start_text()), to_int(window.end_text())};
}

// Whether a cell read back is the cell sent: an empty number field reads back as "0".
bool same_cell(const t& table, std::int32_t column, const std::string& sent,
               const std::string& held) {
    // Works one way only: "" sent and "0" held match in a number column, but "0" sent and "" held
    // differ.
    return sent == held || (sent.empty() && held == "0" && number_column(table, column));
}

} // namespace

fs::path before_image_name(std::string_view identifier, std::int32_t table_number,
                           const std::tm& when, std::string_view default_ext) {
    const std::string ext = default_ext.empty() ? std::string(".TXT") : std::string(default_ext);
    return path_of_utf8(cp1251_to_utf8(identifier) + "-" + std::to_string(table_number) + "-" +
                        dated(when) + cp1251_to_utf8(ext));
}

std::optional<fs::path> save_before_image(transfer_context& ctx, const t& read, std::int32_t start,
                                          std::int32_t end, const fs::path& dir) {
    const fs::path name = before_image_name(ctx.display.identifier_text(), read.get_table_number(),
                                            local_now(), read.get_default_ext());
    fs::path path = dir / name;
    // Two writes within a second keep both images.
    for (int n = 2; fs::exists(path); ++n) {
        // Built from the first name each time, so a third image ends in "-3", not "-2-3".
        path = dir / (name.stem().string() + "-" + std::to_string(n) + name.extension().string());
    }
    std::error_code error;
    // With the error code, a folder that cannot be examined is refused with a message instead of
    // throwing.
    if (!fs::is_directory(dir, error)) {
        refuse(ctx, file_name_text(dir));
        return std::nullopt;
    }
    bool saved = false;
    try {
        saved = write_file_replacing(path, format_table_file(read, start, end)).ok;
    } catch (const fs::filesystem_error&) {
        // Treated like a save that returned not ok, so both end in the same message.
        saved = false;
    }
    if (!saved) {
        refuse(ctx, file_name_text(path));
        return std::nullopt;
    }
    return path;
}

std::optional<fs::path> save_before_image(transfer_context& ctx, const t& table,
                                          const fs::path& dir) {
    const fields_interval fields = interval_of(ctx.window);
    t copy = blank_interval_copy(table);
    {
        const marks_aside aside(ctx);
        read_into_table(ctx, copy, [](t& shown) { return shown.get_has_data(); });
    }
    if (!read_whole(copy, fields.start, fields.end)) {
        refuse(ctx, cp(transfer_text::before_image_not_read));
        return std::nullopt;
    }
    return save_before_image(ctx, copy, fields.start, fields.end, dir);
}

verification verify_written(transfer_context& ctx, const t& table) {
    verification result;
    const fields_interval fields = interval_of(ctx.window);
    t copy = blank_interval_copy(table);
    {
        // The block must end before the comparison, which needs ctx.marks back to tint rows.
        const marks_aside aside(ctx);
        read_into_table(ctx, copy, [](t& shown) { return shown.get_has_data(); });
    }
    if (!read_whole(copy, fields.start, fields.end)) {
        // read stays false here, so an empty differences list alone does not prove a match.
        return result;
    }
    result.read = true;
    const std::int32_t columns = table.get_column_count();
    const std::int32_t first = table.get_first_record();
    // Stands in for a row either table lacks, just as write_table sends an empty record for a
    // missing row.
    const t_base no_row;
    for (std::int32_t r = fields.start; r <= fields.end; ++r) {
        // Grid rows count from 1, model rows from 0; only_rows and the marks use the model row.
        const std::int32_t model_row = r - 1;
        if (ctx.only_rows != nullptr && !ctx.only_rows->contains(model_row)) {
            continue;
        }
        ++result.compared;
        const t_base* sent_row = table.find_row(model_row);
        const t_base* held_row = copy.find_row(model_row);
        const t_base& sent = sent_row != nullptr ? *sent_row : no_row;
        const t_base& held = held_row != nullptr ? *held_row : no_row;
        bool same = true;
        // Stops at the first differing cell; the whole record is reported anyway.
        for (std::int32_t c = 0; c < columns && same; ++c) {
            same = same_cell(table, c, sent.get_cell(c), held.get_cell(c));
        }
        if (same) {
            continue;
        }
        // With start 5 and first record 100, grid row 7 is register record 102 and model row 6.
        const std::int32_t record = first + r - fields.start;
        result.differences.push_back({record, model_row, write_record_text(sent, columns),
                                      write_record_text(held, columns)});
        if (ctx.marks != nullptr) {
            // The row stays known, so a later write does not refuse it as unread.
            ctx.marks->set(model_row, {true, row_tint::mismatched});
        }
    }
    return result;
}

} // namespace kaltrix
