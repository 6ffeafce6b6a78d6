/*
 * Moves a logo between the window's picture and the register one record at a time, and checks the
 * sizes this needs. Both directions run inside run_operation and first read the receipt
 * parameters, which fill the size and tail that logo_context refers to. A read takes its size from
 * there and unpacks records into a dot buffer shown as it grows; a write replaces the size with
 * the window's, stores it in the register, then packs and sends the records. The transfer buffer
 * is shared by every step: it carries the answer text and the stop request that the loops test
 * between records.
 */
#include "logo/logo_transfer.h"

#include "base/errors.h"
#include "base/platform.h"
#include "tables/table.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/writing.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kaltrix {

namespace {

constexpr int close_button = 1;
constexpr int save_button = 2;
constexpr int attempt_limit = 10;

void say(logo_context& ctx, const char* utf8) {
    ctx.transfer.ui.show_message(cp(utf8));
}

// Keeps the bar within its range, since a full record may count more dots than the logo has left:
// with a total of 200, a count of 384 is shown as 200.
int clamped_progress(std::int64_t dots, int total) {
    return static_cast<int>(std::clamp<std::int64_t>(dots, 0, total));
}

enum class record_read { read, stopped, failed };

// One logo record into record_text: up to ten tries, each a read transaction that reports
// its own failure. A lost connection raises stop_requested, and the tries that would follow
// could only report it again.
record_read read_logo_record(logo_context& ctx, int record, std::uint8_t batch) {
    const transfer_buffer& buffer = ctx.transfer.state.buffer;
    for (int attempt = 0; attempt < attempt_limit; ++attempt) {
        const int r = read_record(ctx.transfer, logo_table_number, record, record + 1, batch);
        if (r >= 1) {
            return record_read::read;
        }
        // A stop uses up no further tries and shows nothing here; read_logo reports it once the
        // number of records read is known.
        if (r == transaction_stopped) {
            return record_read::stopped;
        }
        if (buffer.stop_requested == 1) {
            break;
        }
    }
    return record_read::failed;
}

// After a lost connection: the register holds `written` records of the new logo.
void say_records_written(logo_context& ctx, int written) {
    ctx.transfer.ui.show_message(count_message(logo_text::records_written, written,
                                               logo_record_count(ctx.logo_width, ctx.logo_height)));
}

// A stopped logo operation's one message: lead + done + " из " + total + ".", or, with the
// total not known yet, lead + "0.".
void say_stopped(logo_context& ctx, const char* lead, int done, std::optional<int> total) {
    ctx.transfer.ui.message_box(total ? count_message(lead, done, *total)
                                      : cp(lead) + std::to_string(done) + ".",
                                logo_text::stopped_caption);
}

// The record loop of the read, for a w x h logo the register holds (both positive, at most
// logo_max_records records). True unless a record could not be read; `read` counts the
// records taken into the picture.
bool read_records(logo_context& ctx, int w, int h, bool& stopped, int& read) {
    logo_view& window = ctx.window;
    transfer_buffer& buffer = ctx.transfer.state.buffer;
    const int total = w * h; // at most 192 records of 192 dots
    const int records = logo_record_count(w, h);
    // Taken once before the loop, so every record of one read is asked for in the same way.
    const std::uint8_t batch = logo_batch_flag(ctx);
    window.resize_picture(w, h);
    window.set_progress_range(0, total);
    window.set_progress(0);
    logo_dots dots(w, h);
    // Position of the next record's first dot, counted through the whole logo.
    std::int64_t n = 0;
    for (int k = 1; k <= records; ++k) {
        // Tested before each request, not after the last one: a stop that comes once the final
        // record is in leaves the read complete.
        if (buffer.stop_requested == 1) {
            stopped = true;
            break;
        }
        window.redraw_picture();
        // Empties the shared answer text, so the previous record's dots cannot be taken for this
        // one's.
        buffer.record_text[0] = '\0';
        const record_read got = read_logo_record(ctx, k, batch);
        if (got == record_read::stopped) {
            stopped = true;
            break;
        }
        // The message is shown here and false returned, so read_logo adds none of its own; a stop
        // returns true with the flag set instead.
        if (got == record_read::failed) {
            say(ctx, logo_text::record_not_read);
            return false;
        }
        // Both calls need n as the record's start, so it is advanced only after them.
        const int consumed = unpack_logo_record(buffer.record(), n, dots);
        window.show_dots(dots, n, consumed);
        n += consumed;
        // Set only after unpacking: a stop while record 6 is awaited reports 5.
        read = k;
        window.set_progress(clamped_progress(n, total));
        window.repaint_now();
        // Lets the window handle its events between records, so a stop request can be raised for
        // the test at the top of the loop.
        ctx.transfer.ui.process_messages();
    }
    return true;
}

// Sends the logo in the size held by ctx, which write_logo has already checked and rounded. Unlike
// the read loop it makes one call per record, and the first one that does not succeed ends the
// write.
logo_end write_records(logo_context& ctx) {
    logo_view& window = ctx.window;
    const int w = ctx.logo_width;
    const int h = ctx.logo_height;
    const int total = w * h; // at most 384 x 96
    window.set_progress_range(0, total);
    window.set_progress(0);
    const int records = logo_record_count(w, h);
    // The dots are copied before the first record goes out, so all records come from the same
    // picture even if the window changes meanwhile.
    const logo_dots dots = picture_dots(window, w, h);
    std::int64_t n = 0;
    for (int k = 1; k <= records; ++k) {
        // Record k has not been sent yet, so k - 1 are in the register: a stop before the first
        // record reports 0.
        if (stop_check(ctx.transfer.ui, ctx.transfer.state.buffer)) {
            say_stopped(ctx, logo_text::stopped_write, k - 1, records);
            return logo_end::stopped;
        }
        const int r =
            write_single_record(ctx.transfer, logo_table_number, k, pack_logo_record(dots, k));
        if (r == transaction_stopped) {
            say_stopped(ctx, logo_text::stopped_write, k - 1, records);
            return logo_end::stopped;
        }
        // Stop and lost connection are picked out ahead of the general r < 0 test, because each
        // ends with a message of its own.
        if (r == single_write_lost) {
            say_records_written(ctx, k - 1);
            return logo_end::failed;
        }
        if (r < 0) {
            ctx.transfer.ui.show_message(cp(logo_text::record_not_written) + " " +
                                         count_message(logo_text::records_written, k - 1, records));
            return logo_end::failed;
        }
        // Counts a full record even when the last one holds fewer logo dots; clamped_progress cuts
        // off the excess.
        n += logo_dots_per_record;
        window.set_progress(clamped_progress(n, total));
    }
    return logo_end::completed;
}

} // namespace

// The transfer's current table decides when there is one, even if ctx names a logo table; with
// neither, the flag is 0.
std::uint8_t logo_batch_flag(const logo_context& ctx) {
    if (ctx.transfer.current_table != nullptr) {
        return ctx.transfer.current_table->get_batch_read();
    }
    return ctx.logo_table != nullptr ? ctx.logo_table->get_batch_read() : 0;
}

receipt_read ReadReceiptParameters(logo_context& ctx) {
    // Last record 0: in batch mode the count is left out and nothing is held afterwards.
    const int r = read_record(ctx.transfer, receipt_parameters_table_number,
                              receipt_parameters_record_number, 0, logo_batch_flag(ctx));
    if (r == transaction_stopped) {
        return receipt_read::stopped;
    }
    if (r < 1) {
        say(ctx, logo_text::receipt_unreadable);
        return receipt_read::failed;
    }
    // Parsed as a whole before any field is assigned, so a bad record or a conversion_error never
    // leaves a new width beside an old height.
    const std::optional<receipt_parameters> parameters =
        parse_receipt_parameters(ctx.transfer.state.buffer.record());
    if (!parameters) {
        say(ctx, logo_text::receipt_unreadable);
        return receipt_read::failed;
    }
    ctx.logo_width = parameters->width;
    ctx.logo_height = parameters->height;
    ctx.receipt_tail = parameters->tail;
    return receipt_read::read;
}

// The text is built once from ctx, so the size and tail must be set before the call, and every
// attempt sends the same record.
attempts_result WriteReceiptParameters(logo_context& ctx, bool* lost) {
    const std::string text = receipt_parameters_text(ctx.window.print_logo(), ctx.logo_width,
                                                     ctx.logo_height, ctx.receipt_tail);
    const attempts_result result = run_ten_attempts(
        ctx.transfer.state.buffer,
        [&] {
            const int r = write_single_record(ctx.transfer, receipt_parameters_table_number,
                                              receipt_parameters_record_number, text);
            // Only ever set to true, never cleared, so the caller must start it at false.
            if (lost != nullptr && r == single_write_lost) {
                *lost = true;
            }
            return r >= 0;
        },
        [&] {
            if (ctx.show_error_dialog) {
                ctx.show_error_dialog();
            }
        });
    ctx.window.set_button_enabled(close_button, true);
    return result;
}

logo_end read_logo(logo_context& ctx) {
    logo_view& window = ctx.window;
    // Failure is the starting value, so an early return inside the operation only has to show its
    // message.
    logo_end result = logo_end::failed;
    bool records_read = false; // the record loop ran, whatever its end
    run_operation(window, ctx.transfer.ui, ctx.transfer.state.buffer.stop_requested, [&] {
        const int x = to_int(window.width_text());
        const int y = to_int(window.height_text());
        // Only the upper limits are tested, because the size actually read comes from the register
        // and not from these fields.
        if (x > logo_max_width || y > logo_max_height) {
            say(ctx, logo_text::read_too_large);
            return;
        }
        const receipt_read receipt = ReadReceiptParameters(ctx);
        if (receipt == receipt_read::stopped) {
            say_stopped(ctx, logo_text::stopped_read, 0, std::nullopt);
            result = logo_end::stopped;
            return;
        }
        if (receipt != receipt_read::read) {
            return;
        }
        const int w = ctx.logo_width;
        const int h = ctx.logo_height;
        // Tested before the negative sizes, so 0 x -5 counts as not programmed.
        if (w == 0 || h == 0) {
            say(ctx, logo_text::not_programmed);
            result = logo_end::not_programmed;
            return;
        }
        // The signs are tested first, so logo_record_count gets positive sizes only. The limit is
        // on records and not on each side: 96 x 384 makes 192 records and passes, while 384 x 97
        // needs 194 and is refused.
        if (w < 0 || h < 0 || logo_record_count(w, h) > logo_max_records) {
            say(ctx, logo_text::register_size_invalid);
            return;
        }
        // Set before the loop, so a read that fails or stops partway still enables the buttons and
        // marks the table as having data.
        records_read = true;
        bool stopped = false;
        int read = 0;
        const bool ok = read_records(ctx, w, h, stopped, read);
        if (ok && stopped) {
            // Never "Успешно!": the picture holds only part of the logo.
            say_stopped(ctx, logo_text::stopped_read, read, logo_record_count(w, h));
            result = logo_end::stopped;
        } else if (ok) {
            say(ctx, logo_text::read_done);
            result = logo_end::completed;
        }
        window.set_progress(0);
    });
    // Done after run_operation, whose restoring of the buttons would otherwise undo it.
    if (records_read || result == logo_end::not_programmed) {
        window.set_button_enabled(save_button, true);
        window.set_button_enabled(write_button, true);
    }
    if (records_read && ctx.logo_table != nullptr) {
        ctx.logo_table->set_has_data(true);
    }
    return result;
}

logo_end write_logo(logo_context& ctx) {
    logo_view& window = ctx.window;
    logo_end result = logo_end::failed;
    run_operation(window, ctx.transfer.ui, ctx.transfer.state.buffer.stop_requested, [&] {
        const int x = to_int(window.width_text());
        const int y = to_int(window.height_text());
        if (x > logo_max_width || y > logo_max_height || x < 1 || y < 1) {
            say(ctx, logo_text::write_too_large);
            return;
        }
        // For receipt_tail: the fields after the size are written back as the register has
        // them.
        const receipt_read receipt = ReadReceiptParameters(ctx);
        if (receipt == receipt_read::stopped) {
            say_stopped(ctx, logo_text::stopped_write, 0, logo_record_count(round_width_up(x), y));
            result = logo_end::stopped;
            return;
        }
        if (receipt != receipt_read::read) {
            return;
        }
        // Must follow ReadReceiptParameters, which has just put the register's old size into these
        // fields. A width of 381 becomes 384; the height is kept.
        ctx.logo_width = round_width_up(x);
        ctx.logo_height = y;
        bool lost = false;
        // Only a lost connection ends the write here. A skipped attempt goes on to the records,
        // and a stop request left set is met by the check before the first one.
        WriteReceiptParameters(ctx, &lost);
        if (lost) {
            say_records_written(ctx, 0);
            return;
        }
        result = write_records(ctx);
    });
    return result;
}

logo_dots picture_dots(const logo_view& window, int width, int height) {
    return dots_from_picture(width, height, window.picture_width(), window.picture_height(),
                             [&](int x, int y) { return window.dot_rgb(x, y); });
}

// Both fields are converted before any range is tested, so "500" with "abc" gives not_a_number and
// not bad_size.
load_check check_load_size(const std::string& width_text, const std::string& height_text) {
    int x = 0;
    int y = 0;
    try {
        x = to_int(width_text);
        y = to_int(height_text);
    } catch (const conversion_error&) {
        return load_check::not_a_number;
    }
    if (x < 1 || x > logo_max_width || y < 1 || y > logo_max_height) {
        return load_check::bad_size;
    }
    return load_check::ok;
}

std::string picture_larger_message(int width, int height) {
    using namespace logo_text;
    // Each side is cut on its own: an 800 x 50 picture is said to be written as 384 x 50.
    return cp(picture_larger_before) + std::to_string(width) + cp(times) + std::to_string(height) +
           cp(picture_larger_middle) + std::to_string(std::min(width, logo_max_width)) + cp(times) +
           std::to_string(std::min(height, logo_max_height)) + ".";
}

// With a maximum of 384, a size of 383 gives "383" and 800 gives "384".
std::string loaded_size_text(int size, int maximum) {
    return std::to_string(size >= maximum ? maximum : size);
}

} // namespace kaltrix
