#include "transfer/writing.h"

#include "base/errors.h"
#include "base/platform.h"
#include "editor/cell_guard.h"
#include "editor/grid_view.h"
#include "editor/row_marks.h"
#include "link/channel.h"
#include "link/frame.h"
#include "tables/table.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/transfer_text.h"

#include <set>
#include <vector>

namespace kaltrix {

namespace {

void report_unfit(platform& ui, std::int32_t record) {
    ui.show_message(cp(transfer_text::record_unfit_before) + std::to_string(record) +
                    cp(transfer_text::record_unfit_after));
}

// The relay server has closed: a write would go nowhere, and no answer can come.
void require_connected(const channel& socket) {
    if (!socket.is_connected()) {
        throw link_error("the relay server has closed the connection");
    }
}

// A register that left this many frames in a row without an accepted answer has stopped
// answering: each further frame would only cost its waits.
constexpr std::int32_t silent_frame_limit = 3;

// What the register has confirmed of a table write so far.
struct write_tally {
    std::vector<std::int32_t> in_frame; // records of this write in the frame not yet sent
    std::int32_t confirmed = 0;
    std::int32_t unconfirmed = 0;    // sent without an accepted answer
    std::int32_t unanswered_run = 0; // the last frames sent, all without an accepted answer
    // grid row - register record, for the row marks: 64 bits, as the first register record
    // may be any number the user typed.
    std::int64_t row_of_record = 0;
};

// The grid row index of a record of the interval.
std::int32_t row_index(const write_tally& tally, std::int32_t record) {
    return static_cast<std::int32_t>(std::int64_t{record} + tally.row_of_record - 1);
}

// The frame in batch_area went out: its records of this write are confirmed by an accepted
// answer, and unconfirmed without one.
void count_sent_frame(transfer_context& ctx, write_tally& tally, bool accepted) {
    const auto records = static_cast<std::int32_t>(tally.in_frame.size());
    if (ctx.marks != nullptr) {
        for (const std::int32_t record : tally.in_frame) {
            ctx.marks->set(row_index(tally, record),
                           {true, accepted ? row_tint::none : row_tint::unconfirmed});
        }
    }
    if (accepted) {
        tally.confirmed += records;
        tally.unanswered_run = 0;
    } else {
        tally.unconfirmed += records;
        ++tally.unanswered_run;
        if (ctx.unconfirmed_record) {
            for (const std::int32_t record : tally.in_frame) {
                ctx.unconfirmed_record(record);
            }
        }
    }
    tally.in_frame.clear();
}

// A record too long for the transfer buffer is reported and not sent: the register has not
// confirmed it, so it counts, and shows, as unconfirmed like one sent without an answer.
void count_unfit(transfer_context& ctx, write_tally& tally, std::int32_t record) {
    report_unfit(ctx.ui, record);
    if (ctx.marks != nullptr) {
        ctx.marks->set(row_index(tally, record), {true, row_tint::unconfirmed});
    }
    ++tally.unconfirmed;
    if (ctx.unconfirmed_record) {
        ctx.unconfirmed_record(record);
    }
}

enum class record_sent { done, stopped, connection_lost };

// The frame in batch_area out with its own exchange when the socket is active. A frame that
// cannot go out, or goes without an accepted answer, is dropped with its records counted as
// unconfirmed: it belongs to this connection and this write, and must never join the records
// of another table or register.
record_sent send_batch_frame(transfer_context& ctx, write_tally& tally) {
    transfer_state& st = ctx.state;
    transfer_buffer& buffer = st.buffer;
    st.answer_buffer.fill('\0');
    st.answered = 0;
    encode_length(buffer.batch_area.data() + 1, static_cast<int>(buffer.batch_length));
    st.batch_pending = false;
    try {
        if (!ctx.socket.is_open()) {
            count_sent_frame(ctx, tally, false);
            return record_sent::done;
        }
        require_connected(ctx.socket);
        discard_unread(ctx.socket);
        ctx.socket.write(buffer.batch());
        answer_wait how{ctx.waits.write_wait_ms, ctx.waits.write_table_chunk};
        how.whole_frame = true; // seven bytes that count themselves confirm nothing
        const received_answer answer = receive_answer(ctx, st.answer_buffer, how, {});
        st.answered = answer.length;
        count_sent_frame(ctx, tally, answer.length > 0);
        if (answer.stopped) {
            return record_sent::stopped;
        }
    } catch (const link_error&) {
        handle_connection_loss(ctx, [&] {
            RestoreButtonStates(ctx.window);
            ctx.state.buffer.stop_requested = 0;
        });
        // Sent or not, the register has confirmed none of the frame's records, and no answer
        // can come now.
        count_sent_frame(ctx, tally, false);
        return record_sent::connection_lost;
    }
    return record_sent::done;
}

// Bytes of one more record joined to the frame in batch_area: its separator and its text.
bool joins_within_batch_area(const transfer_buffer& buffer, std::size_t payload_size) {
    return buffer.batch_length + 1 + payload_size <= transfer_buffer::batch_area_size;
}

// One record of a table write: into record_text and batch_area, then out. Without gathering
// the frame goes out with this record; gathering holds it back until it is longer than
// gather_flush_length, and sends a held frame first that this record would push past
// batch_area. A record that does not fit is reported and not sent.
record_sent send_table_record(transfer_context& ctx, std::int32_t table_number, std::int32_t record,
                              const std::string& text, write_tally& tally) {
    transfer_state& st = ctx.state;
    transfer_buffer& buffer = st.buffer;
    if (!buffer.set_record(text)) {
        count_unfit(ctx, tally, record);
        return record_sent::done;
    }
    const std::string payload = write_record_payload(table_number, record, text);
    if (payload.size() + frame_overhead > transfer_buffer::batch_area_size) {
        count_unfit(ctx, tally, record);
        return record_sent::done;
    }
    const bool gather = ctx.batch_write && ctx.gather_writes;
    if (gather && st.batch_pending && !tally.in_frame.empty() &&
        !joins_within_batch_area(buffer, payload.size())) {
        const record_sent sent = send_batch_frame(ctx, tally);
        if (sent != record_sent::done) {
            return sent;
        }
    }
    if (ctx.batch_write && st.batch_pending) {
        // The frame that never went out travels together with this record.
        if (!buffer.append_batch(payload)) {
            count_unfit(ctx, tally, record);
            return record_sent::done;
        }
    } else {
        buffer.set_batch(build_frame(payload));
        st.batch_pending = ctx.batch_write;
        tally.in_frame.clear();
    }
    tally.in_frame.push_back(record);
    if (gather && buffer.batch_length <= gather_flush_length) {
        return record_sent::done;
    }
    return send_batch_frame(ctx, tally);
}

// Gathering: the records of this write still held back go out before the write ends.
record_sent send_held_records(transfer_context& ctx, write_tally& tally) {
    if (!ctx.gather_writes || !ctx.state.batch_pending || tally.in_frame.empty()) {
        return record_sent::done;
    }
    return send_batch_frame(ctx, tally);
}

// A stop while records are held back: they stay unsent, so the register has not confirmed
// them.
void drop_held_records(transfer_context& ctx, write_tally& tally) {
    if (!ctx.gather_writes || !ctx.state.batch_pending || tally.in_frame.empty()) {
        return;
    }
    ctx.state.batch_pending = false;
    count_sent_frame(ctx, tally, false);
}

// The end of a table write at a lost connection: how far the register confirmed it.
void report_confirmed(transfer_context& ctx, const write_tally& tally, std::int32_t records) {
    ctx.ui.show_message(count_message(transfer_text::records_confirmed, tally.confirmed, records));
}

// The one message of a stopped table write: how many records the register confirmed.
void report_stopped(transfer_context& ctx, const write_tally& tally, std::int32_t records) {
    ctx.ui.message_box(count_message(transfer_text::stopped_write, tally.confirmed, records),
                       transfer_text::stopped_caption);
}

// The end of a table write after records went out without an accepted answer.
void report_unconfirmed(transfer_context& ctx, const write_tally& tally, std::int32_t records) {
    if (tally.unconfirmed > 0) {
        ctx.ui.show_message(
            count_message(transfer_text::records_unconfirmed, tally.unconfirmed, records));
    }
}

// The checks of the grid's rows before a write sends any of them, on the grid as it stands
// (before grid_to_model, which would take refused rows into the table). True when the write
// may go on: no row it sends is unknown or holds a cell no register record carries, and the
// user said "Да" to what it would send oddly.
bool grid_rows_writable(transfer_context& ctx, const t& table, std::int32_t start,
                        std::int32_t count, const std::function<bool(std::int32_t)>& chosen) {
    const string_grid& grid = ctx.window.grid();
    const std::int32_t columns = table.get_column_count();
    std::int64_t unknown = 0;
    std::int64_t empty = 0;
    std::int64_t sent = 0;
    std::string misfits;
    int misfits_named = 0;
    constexpr int misfits_shown = 5;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!chosen(i)) {
            continue;
        }
        ++sent;
        const std::int32_t row = start + i;
        if (ctx.marks != nullptr && !ctx.marks->at(row - 1).known) {
            ++unknown;
            continue;
        }
        bool blank = true;
        for (std::int32_t j = 0; j < columns; ++j) {
            const std::string& cell = grid.cell(j + 1, row);
            blank = blank && cell.empty();
            if (!cell_carried(cell)) {
                ctx.ui.show_message(cp(transfer_text::cell_refused) + std::to_string(row) +
                                    cp(transfer_text::cell_refused_column) + table.get_title(j) +
                                    cp(transfer_text::cell_refused_after));
                return false;
            }
            if (number_misfit(table, j, cell)) {
                if (misfits_named < misfits_shown) {
                    misfits += (misfits_named > 0 ? "; " : "") + cp("строка ") +
                               std::to_string(row) + cp(" «") + table.get_title(j) + cp("»");
                } else if (misfits_named == misfits_shown) {
                    misfits += "; ...";
                }
                ++misfits_named;
            }
        }
        empty += blank ? 1 : 0;
    }
    if (unknown > 0) {
        ctx.ui.show_message(cp(transfer_text::rows_unknown) + std::to_string(unknown) +
                            cp(transfer_text::rows_unknown_after));
        return false;
    }
    if (!ctx.ask) {
        return true;
    }
    if (misfits_named > 0 && !ctx.ask(cp(transfer_text::number_misfit) + misfits +
                                      cp(transfer_text::number_misfit_after))) {
        return false;
    }
    if (empty > 0 && (empty == sent || empty > transfer_text::empty_records_asked_above) &&
        !ctx.ask(cp(transfer_text::empty_records) + std::to_string(empty) +
                 cp(transfer_text::empty_records_after))) {
        return false;
    }
    return true;
}

} // namespace

void write_table(transfer_context& ctx, t& table) {
    grid_view& window = ctx.window;
    transfer_buffer& buffer = ctx.state.buffer;
    // The buttons stay disabled, and a stop request stays, until the whole write has ended.
    // A frame some earlier operation left is not this write's to send.
    ctx.state.batch_pending = false;
    run_operation(window, ctx.ui, buffer.stop_requested, [&] {
        IntervalToTable(window, table); // a field that is no number ends the write here
        const std::int32_t start = table.get_interval_start();
        const std::int32_t end = table.get_interval_end();
        const std::int32_t first = table.get_first_record();
        const interval_check check = check_transfer_interval(table, start, end, first);
        if (check != interval_check::ok) {
            ctx.ui.show_message(interval_check_message(check));
            return;
        }
        if (table.get_write_permitted() == 0) {
            ctx.ui.show_message(cp(transfer_text::read_only));
            return;
        }
        const std::int32_t count = end - start + 1;
        const std::int32_t columns = table.get_column_count();
        // Only the rows the filter names go out; the others are passed over as written.
        const auto chosen = [&](std::int32_t i) {
            return ctx.only_rows == nullptr || ctx.only_rows->contains(start + i - 1);
        };
        if (!grid_rows_writable(ctx, table, start, count, chosen)) {
            return;
        }
        grid_to_model(ctx.ui, window, table);

        std::int32_t to_send = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            to_send += chosen(i) ? 1 : 0;
        }
        window.set_progress_range(0, count - 1);
        window.set_progress(0);
        const t_base no_row;
        write_tally tally;
        tally.row_of_record = std::int64_t{start} - first;
        // The end of the interval: what is held back goes out first. A stop sends nothing
        // more: the records still held back are not written, and are reported as such.
        const auto finish = [&](bool stopped) {
            if (stopped) {
                drop_held_records(ctx, tally);
            }
            const record_sent sent = send_held_records(ctx, tally);
            if (sent == record_sent::connection_lost) {
                report_confirmed(ctx, tally, to_send);
                return;
            }
            if (stopped || sent == record_sent::stopped) {
                report_stopped(ctx, tally, to_send);
                return;
            }
            report_unconfirmed(ctx, tally, to_send);
        };
        for (std::int32_t i = 0; i < count; ++i) {
            if (stop_check(ctx.ui, buffer)) {
                finish(true);
                return;
            }
            if (chosen(i)) {
                const t_base* row = table.find_row(start + i - 1);
                const std::string text = write_record_text(row != nullptr ? *row : no_row, columns);
                const record_sent sent =
                    send_table_record(ctx, table.get_table_number(), first + i, text, tally);
                if (sent == record_sent::connection_lost) {
                    report_confirmed(ctx, tally, to_send);
                    return;
                }
                if (sent == record_sent::stopped) {
                    report_stopped(ctx, tally, to_send);
                    return;
                }
            }
            window.set_record_counter(record_counter_text(start + i));
            window.set_progress(window.progress() + 1);
            if (tally.unanswered_run >= silent_frame_limit) {
                ctx.ui.show_message(
                    count_message(transfer_text::register_silent, tally.confirmed, to_send));
                return;
            }
        }
        finish(false);
    });
}

int write_single_record(transfer_context& ctx, std::int32_t table_number,
                        std::int32_t record_number, std::string_view record_text) {
    transfer_state& st = ctx.state;
    transfer_buffer& buffer = st.buffer;
    if (!buffer.set_record(record_text)) {
        report_unfit(ctx.ui, record_number);
        return -1;
    }
    // A record that fits record_text always fits batch_area in a frame of its own.
    buffer.set_batch(build_frame(write_record_payload(table_number, record_number, record_text)));
    st.batch_pending = false;
    st.answer_buffer.fill('\0');
    st.answered = 0;
    encode_length(buffer.batch_area.data() + 1, static_cast<int>(buffer.batch_length));
    try {
        if (!ctx.socket.is_open()) {
            return -1; // nothing went out: no success to report
        }
        require_connected(ctx.socket);
        discard_unread(ctx.socket);
        ctx.socket.write(buffer.batch());
        answer_wait how{ctx.waits.write_wait_ms, ctx.waits.write_single_chunk, true};
        how.any_answer = true;
        const received_answer answer = receive_answer(ctx, st.answer_buffer, how, {});
        st.answered = answer.length;
        if (answer.stopped) {
            return transaction_stopped;
        }
        return answer.length > 0 ? 0 : -1;
    } catch (const link_error&) {
        handle_connection_loss(ctx);
        return single_write_lost;
    }
}

} // namespace kaltrix
