#include "transfer/reading.h"

#include "base/errors.h"
#include "base/platform.h"
#include "editor/grid_fill.h"
#include "editor/grid_view.h"
#include "editor/row_marks.h"
#include "link/channel.h"
#include "link/frame.h"
#include "link/link_display.h"
#include "tables/read_profile.h"
#include "tables/table.h"
#include "text/cp1251.h"
#include "transfer/transfer_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

namespace kaltrix {

namespace {

// The part of the record area read_record clears before it copies a record.
constexpr std::size_t cleared_record_part = 200;
constexpr int max_record_items = read_record_items;

// take_record's result for a record that cannot be taken from the held answer.
constexpr int unusable_record = -1;

// The record at offset `at` of a held answer, as take_record takes it.
struct answer_record {
    enum class kind { none, usable, unusable } what = kind::none;
    std::size_t length = 0;     // its bytes, the end mark not counted
    bool append = false;        // a ';' is added after them
    bool has_separator = false; // the text taken holds a ';' (the read loop needs one)
};

// none: the answer holds no further record; unusable: it runs to the end of the answer
// without its end mark, or it would run into the transfer flags behind the record area.
answer_record record_in(std::string_view answer, std::size_t at, const read_profile& profile) {
    answer_record r;
    if (at >= answer.size() || answer[at] == frame_end) {
        return r;
    }
    const std::string_view rest = answer.substr(at);
    const record_scan scan = record_length(rest);
    const int separators = count_separators(rest);
    r.length = scan.length;
    r.append = separators < profile.separator_threshold;
    r.has_separator = r.append || separators > 0;
    const bool fits = r.length + (r.append ? 1 : 0) + 1 <= transfer_buffer::record_text_size;
    r.what = scan.terminated && fits ? answer_record::kind::usable : answer_record::kind::unusable;
    return r;
}

// Whether a record of an answer is numbered as table `table`, record `record`: each of its two
// leading items that is there and not empty must be that number. A record whose items are
// empty or missing passes, as a peer that leaves them empty is read as before. appended: the
// reader will end the record with a ";" of its own, which makes the text after its last ";"
// an item too.
bool numbered_as(std::string_view record, bool appended, std::int64_t table, std::int64_t number) {
    const auto item_is = [](std::string_view item, std::int64_t want) {
        if (item.empty()) {
            return true;
        }
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        return ec == std::errc() && end == item.data() + item.size() && value == want;
    };
    const std::size_t first_end = record.find(';');
    if (first_end == std::string_view::npos) {
        // No separator at all: the whole text stands where the table number goes, as the
        // reader takes it once it has added the missing ";".
        return item_is(record, table);
    }
    if (!item_is(record.substr(0, first_end), table)) {
        return false;
    }
    const std::size_t second_end = std::min(record.find(';', first_end + 1),
                                            appended ? record.size() : std::string_view::npos);
    if (second_end == std::string_view::npos) {
        return true;
    }
    return item_is(record.substr(first_end + 1, second_end - first_end - 1), number);
}

// Rules on a read answer that came whole: its own when its records, as far as the request
// asked for them (at least the first), are numbered table, first, first + 1, ... in order;
// late when its first record is numbered as the first of a request still owed its answer
// (that entry is then settled); wrong otherwise.
answer_verdict judge_read_answer(std::string_view answer, std::int32_t table, std::int32_t first,
                                 std::int32_t expected, const read_profile& profile,
                                 std::vector<read_cursor::owed_answer>& owed) {
    std::size_t at = payload_offset;
    const std::int32_t records = std::max<std::int32_t>(expected, 1);
    for (std::int32_t i = 0; i < records; ++i) {
        const answer_record r = record_in(answer, at, profile);
        if (r.what != answer_record::kind::usable) {
            break; // the end of the answer, or a record take_record refuses itself
        }
        const std::string_view record = answer.substr(at, r.length);
        if (!numbered_as(record, r.append, table, std::int64_t{first} + i)) {
            if (i == 0) {
                const auto it = std::find_if(owed.begin(), owed.end(), [&](const auto& e) {
                    return numbered_as(record, r.append, e.table, e.first);
                });
                if (it != owed.end()) {
                    owed.erase(it);
                    return answer_verdict::late;
                }
            }
            return answer_verdict::wrong;
        }
        at += r.length + 1;
    }
    return answer_verdict::take;
}

// A request whose waiting ended without its answer: that answer may still come.
void owe_answer(read_cursor& cur, std::int32_t table, std::int32_t first) {
    if (cur.owed.size() >= read_cursor::owed_limit) {
        cur.owed.erase(cur.owed.begin());
    }
    cur.owed.push_back({table, first});
}

// Whether the answer holds, from offset on, `expected` records that take_record will take
// and the read loop accept, so that the loop is sure to ask for the record after them next.
bool holds_whole_run(std::string_view answer, std::size_t offset, std::int32_t expected,
                     const read_profile& profile) {
    std::size_t at = offset;
    for (std::int32_t i = 0; i < expected; ++i) {
        const answer_record r = record_in(answer, at, profile);
        if (r.what != answer_record::kind::usable || !r.has_separator) {
            return false;
        }
        at += r.length + 1;
    }
    return true;
}

// Takes the record at the cursor's offset from the held answer into record_text: its length
// plus 1, 0 when the answer holds no further record, or unusable_record (the cursor and the
// record area untouched).
int take_record(transfer_state& st, const read_profile& profile, bool batched) {
    read_cursor& cur = st.cursor;
    // A record taken from an answer that holds more moves the cursor on to the next one's
    // number, whatever the call's own flag: otherwise the same record asked again would be
    // given the next one's text.
    const bool held_more = batched || cur.remaining > 0;
    const std::string_view answer{st.receive_buffer.data(), st.received};
    const auto at = static_cast<std::size_t>(std::max(cur.offset, 0));
    const answer_record r = record_in(answer, at, profile);
    if (r.what == answer_record::kind::none) {
        if (cur.remaining > 0) {
            --cur.remaining;
        }
        return 0;
    }
    if (r.what == answer_record::kind::unusable) {
        return unusable_record;
    }
    const std::size_t length = r.length + (r.append ? 1 : 0);
    auto& area = st.buffer.record_text;
    std::fill_n(area.begin(), cleared_record_part, '\0');
    std::memcpy(area.data(), answer.data() + at, r.length);
    if (r.append) {
        area[r.length] = ';';
    }
    area[length] = '\0';

    cur.offset += static_cast<std::int32_t>(r.length + 1);
    if (cur.remaining > 0) {
        --cur.remaining;
    }
    if (held_more) {
        if (cur.next_record == std::numeric_limits<std::int32_t>::max()) {
            cur.remaining = 0; // no record can follow the largest number
        } else {
            ++cur.next_record;
        }
    }
    return static_cast<int>(length) + 1;
}

std::int32_t batch_count(const read_profile& profile, std::int32_t record_number,
                         std::int32_t last_record) {
    const std::int64_t room = std::int64_t{last_record} - std::int64_t{record_number};
    const std::int64_t count = std::min<std::int64_t>(profile.batch_size, room);
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(count, std::numeric_limits<std::int32_t>::min()));
}

// Calls put(k, value) for the record's items from its third on (k from 0), at most
// max_record_items of them; text after the last ';' is no item.
template <class Put>
void for_each_item(std::string_view text, Put put) {
    int item = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t sep = text.find(';', pos);
        if (sep == std::string_view::npos) {
            break;
        }
        const std::string_view value = text.substr(pos, sep - pos);
        pos = sep + 1;
        const int k = item - 2;
        ++item;
        if (k < 0) {
            continue;
        }
        if (k >= max_record_items) {
            break;
        }
        put(k, value);
    }
}

// Which of the table's columns hold text (flag "1"): their empty items stay empty, those of
// the other columns become "0".
std::vector<bool> text_columns(const t& table) {
    std::vector<bool> text(static_cast<std::size_t>(std::max(table.get_column_count(), 0)));
    for (std::size_t k = 0; k < text.size(); ++k) {
        text[k] = table.get_flag(static_cast<std::int32_t>(k)) == "1";
    }
    return text;
}

// Splits a record's items into grid row `row`: the two leading items are dropped; empty
// items become "" in a text column and "0" in any other column of the table.
void fill_row(grid_view& window, const std::vector<bool>& text_column, std::string_view text,
              int row) {
    for_each_item(text, [&](int k, std::string_view value) {
        if (!value.empty()) {
            window.set_cell(k + 1, row, std::string(value));
        } else if (static_cast<std::size_t>(k) < text_column.size()) {
            window.set_cell(k + 1, row,
                            text_column[static_cast<std::size_t>(k)] ? std::string() : "0");
        }
    });
}

// The model row grid_to_model stores for a grid row that LayoutGrid left empty and fill_row
// then filled with text (none: the answer held no record for it): every column's cell, in
// column order, the items beyond the columns dropped with the grid's columns.
t_base record_row(const std::vector<bool>& text_column, std::string_view text) {
    const auto columns = static_cast<std::int32_t>(text_column.size());
    t_base row(columns);
    std::int32_t filled = 0; // items come in column order, one per column
    for_each_item(text, [&](int k, std::string_view value) {
        if (k < columns) {
            row.set_cell(k, !value.empty()                             ? std::string(value)
                            : text_column[static_cast<std::size_t>(k)] ? std::string()
                                                                       : std::string("0"));
            filled = k + 1;
        }
    });
    for (std::int32_t k = filled; k < columns; ++k) {
        row.set_cell(k, std::string());
    }
    return row;
}

// The stored row is exactly what grid_to_model would store for grid row r: every column's
// cell, no other, with the grid's texts. Storing it again would change nothing.
bool holds_grid_row(const t_base& stored, const string_grid& grid, int r, std::int32_t columns) {
    if (stored.get_column_count() != columns ||
        stored.cells().size() != static_cast<std::size_t>(std::max(columns, 0))) {
        return false;
    }
    std::int32_t j = 0;
    for (const auto& [column, cell] : stored.cells()) {
        if (column != j || cell.text() != grid.cell(j + 1, r)) {
            return false;
        }
        ++j;
    }
    return true;
}

// With ctx.request_ahead: once an answer of a batched read has come whole, the request for
// the records after it goes out at once, while the loop is still busy with this answer's
// records, so that the register works on it meanwhile. The wire carries the same requests in
// the same order, each after the answer before it; only when the answer holds every record
// asked for, each one the loop will take, and the interval goes on beyond them, so the loop
// is sure to ask for exactly that request next. A failed send is left for that next exchange
// to find, where it is reported as a lost connection at the record it belongs to.
void send_next_request(transfer_context& ctx, const read_profile& profile,
                       std::int32_t table_number, std::int32_t record_number, std::int32_t expected,
                       std::int32_t last_record) {
    transfer_state& st = ctx.state;
    const std::int64_t next = std::int64_t{record_number} + expected;
    if (next > last_record || !ctx.socket.is_open() ||
        !holds_whole_run({st.receive_buffer.data(), st.received}, payload_offset, expected,
                         profile)) {
        return;
    }
    const auto first = static_cast<std::int32_t>(next);
    std::string frame;
    try {
        frame = build_frame(
            read_request_payload(table_number, first, batch_count(profile, first, last_record)));
    } catch (const format_error&) {
        return; // the next call builds it again and reports it
    }
    try {
        discard_unread(ctx.socket);
        ctx.socket.write(frame);
    } catch (const link_error&) {
        return;
    }
    st.cursor.request_ahead = std::move(frame);
    st.cursor.ahead = {table_number, first};
}

// What was in flight is owed: its answers, still coming, are dropped as late ones.
void drop_in_flight(read_cursor& cur) {
    for (const read_cursor::flight& f : cur.in_flight) {
        owe_answer(cur, f.table, f.first);
    }
    cur.in_flight.clear();
}

// The read-ahead gives up for the rest of the transfer, and says so once.
void fall_back(transfer_context& ctx, read_cursor& cur) {
    drop_in_flight(cur);
    if (cur.read_ahead_on && ctx.note) {
        ctx.note("read-ahead: an answer in doubt, one request at a time from here on");
    }
    cur.read_ahead_on = false;
}

enum class flight_end { taken, stopped, fall_back };

// One request of a batched read with up to ctx.read_ahead requests out: this one (sent now,
// or in flight already at the head), then as many for the records after it as the interval
// holds. Its answer must be numbered for it, and one sent ahead must come within one wait:
// anything else is doubt, and what is in flight is dropped for the caller to ask again one
// request at a time. One sent now has all its waits; taken with no answer, it is the caller's
// failed exchange. Throws link_error as receive_answer does.
flight_end exchange_in_flight(transfer_context& ctx, const read_profile& profile,
                              std::int32_t table, std::int32_t record, std::int32_t expected,
                              std::int32_t last, const std::string& frame,
                              received_answer& answer) {
    transfer_state& st = ctx.state;
    read_cursor& cur = st.cursor;
    const bool sent = !cur.in_flight.empty();
    if (sent) {
        const read_cursor::flight& head = cur.in_flight.front();
        if (head.table != table || head.first != record || head.expected != expected) {
            fall_back(ctx, cur); // the loop asks for what was not foreseen
            return flight_end::fall_back;
        }
        cur.in_flight.erase(cur.in_flight.begin());
    } else {
        discard_unread(ctx.socket);
        ctx.socket.write(frame);
    }
    std::int64_t next = std::int64_t{record} + expected;
    if (!cur.in_flight.empty()) {
        next = std::int64_t{cur.in_flight.back().first} + cur.in_flight.back().expected;
    }
    const int most = std::clamp(ctx.read_ahead, 1, read_ahead_limit);
    while (std::ssize(cur.in_flight) + 1 < most && next <= last) {
        const auto first = static_cast<std::int32_t>(next);
        const std::int32_t count = batch_count(profile, first, last);
        std::string ahead;
        try {
            ahead = build_frame(read_request_payload(table, first, count));
        } catch (const format_error&) {
            break; // asked for in its turn, and reported there
        }
        ctx.socket.write(ahead);
        cur.in_flight.push_back({table, first, count + 1});
        next = std::int64_t{first} + count + 1;
    }
    // A relay that dropped a request sent ahead would otherwise hold the read for all waits.
    transfer_context patient = ctx;
    if (sent) {
        patient.waits.count = 1;
    }
    bool doubt = false;
    answer_wait how{ctx.waits.read_wait_ms, ctx.waits.read_chunk};
    how.exact = true;
    how.judge = [&](std::string_view bytes) {
        return judge_read_answer(bytes, table, record, expected, profile, cur.owed);
    };
    answer = receive_answer(patient, st.receive_buffer, how, [&] { doubt = true; });
    if (answer.stopped) {
        owe_answer(cur, table, record);
        drop_in_flight(cur);
        return flight_end::stopped;
    }
    if (answer.length == 0) {
        fall_back(ctx, cur);
        if (!sent) {
            return flight_end::taken; // it had all its waits: no answer, as one at a time
        }
        owe_answer(cur, table, record);
        return flight_end::fall_back;
    }
    if (doubt) {
        fall_back(ctx, cur); // this answer is its own; the next are asked for one by one
    }
    return flight_end::taken;
}

} // namespace

int read_record(transfer_context& ctx, std::int32_t table_number, std::int32_t record_number,
                std::int32_t last_record, std::uint8_t batch) {
    transfer_state& st = ctx.state;
    read_cursor& cur = st.cursor;
    if (cur.table != table_number || cur.next_record != record_number) {
        cur.remaining = 0;
    }
    const std::optional<read_profile> profile = find_read_profile(table_number);
    if (!profile) {
        ctx.ui.show_message(transfer_text::table_unknown);
        return -1;
    }
    const bool batched = batch != 0;
    // Nothing more is taken from an answer that could not be handled.
    const auto unusable = [&] {
        cur.remaining = 0;
        ctx.ui.show_message(cp(transfer_text::answer_unusable));
        return -1;
    };
    bool asked = false; // this call's own request, not an earlier answer, holds the record
    if (cur.remaining == 0) {
        asked = true;
        std::int32_t count = 0;
        std::int32_t expected = 0; // records the answer holds
        if (batched) {
            count = batch_count(*profile, record_number, last_record);
            expected = std::max<std::int32_t>(count, -1) + 1;
        }
        std::string frame;
        try {
            frame = build_frame(read_request_payload(table_number, record_number, count));
        } catch (const format_error&) {
            return unusable();
        }
        cur.table = table_number;
        cur.next_record = record_number;
        cur.offset = static_cast<std::int32_t>(payload_offset);
        // The cursor promises records only once their answer has come, so an exception that
        // leaves the exchange early, of whatever kind, leaves nothing stale to be taken.
        st.received = 0;

        received_answer answer;
        // This request, sent already when the last answer came: only its answer is awaited.
        const bool sent_ahead = !cur.request_ahead.empty() && cur.request_ahead == frame;
        const bool other_ahead = !cur.request_ahead.empty() && !sent_ahead;
        cur.request_ahead.clear();
        const bool in_flight = batched && ctx.read_ahead > 1 && cur.read_ahead_on;
        bool taken = false;
        try {
            if (in_flight && ctx.socket.is_open()) {
                if (!ctx.socket.is_connected()) {
                    throw link_error("the relay server has closed the connection");
                }
                const flight_end end =
                    exchange_in_flight(ctx, *profile, table_number, record_number, expected,
                                       last_record, frame, answer);
                if (end == flight_end::stopped) {
                    cur.remaining = 0;
                    return transaction_stopped;
                }
                taken = end == flight_end::taken;
            }
            if (!taken && ctx.socket.is_open()) {
                if (!ctx.socket.is_connected()) {
                    throw link_error("the relay server has closed the connection");
                }
                // The answer to a request sent ahead that is not this one must not pass for
                // this one's: it is awaited and dropped first.
                if (other_ahead) {
                    const received_answer dropped =
                        receive_answer(ctx, st.receive_buffer,
                                       {ctx.waits.read_wait_ms, ctx.waits.read_chunk}, nullptr);
                    if (dropped.length == 0) {
                        owe_answer(cur, cur.ahead.table, cur.ahead.first);
                    }
                    if (dropped.stopped) {
                        cur.remaining = 0;
                        return transaction_stopped;
                    }
                }
                if (!sent_ahead) {
                    discard_unread(ctx.socket);
                    ctx.socket.write(frame);
                }
                answer_wait how{ctx.waits.read_wait_ms, ctx.waits.read_chunk};
                // Answers of requests once in flight may still come, right behind each other.
                how.exact = ctx.read_ahead > 1;
                how.judge = [&](std::string_view bytes) {
                    return judge_read_answer(bytes, table_number, record_number, expected, *profile,
                                             cur.owed);
                };
                answer = receive_answer(ctx, st.receive_buffer, how, [&] {
                    ctx.ui.show_message(cp(transfer_text::answer_length_mismatch));
                });
            }
        } catch (const link_error&) {
            st.received = 0;
            cur.remaining = 0;
            handle_connection_loss(ctx, [&] {
                cur.remaining = 0;
                cur.owed.clear(); // nothing of that connection can come any more
                cur.in_flight.clear();
            });
            return -1;
        }
        if (answer.stopped) {
            cur.remaining = 0;
            owe_answer(cur, table_number, record_number);
            return transaction_stopped;
        }
        const std::size_t accepted = answer.length;
        st.received = accepted;
        if (accepted == 0) {
            ctx.ui.show_message(cp(transfer_text::no_answer));
            cur.remaining = 0;
            if (ctx.socket.is_open()) {
                owe_answer(cur, table_number, record_number);
            }
            return -1;
        }
        cur.remaining = expected;
        if (ctx.request_ahead && batched && !cur.read_ahead_on) {
            send_next_request(ctx, *profile, table_number, record_number, expected, last_record);
        }
    }
    const int taken = take_record(st, *profile, batched);
    if (taken == 0 && !asked) {
        // An earlier answer ended before this record: the register cut it short (its answers
        // have a size limit), so the record is asked for on its own request rather than
        // skipped; only an answer to that request that holds nothing leaves its row as it is.
        cur.remaining = 0;
        return read_record(ctx, table_number, record_number, last_record, batch);
    }
    return taken == unusable_record ? unusable() : taken;
}

namespace {

// Model rows by index, held aside until a read has ended, each told to each_row (if set)
// as it comes.
struct staged_rows {
    std::map<std::int32_t, t_base> rows;
    const std::function<void(const t_base&)>& each_row;
    bool keep = true; // false: each row told to each_row, then dropped
};

// The read loop proper, inside the button-state handling of read_table. Each record goes into
// its grid row, or with staged into the model row that grid_to_model would make of it (rows
// outside the table have none), the grid untouched.
bool walk_interval(transfer_context& ctx, t& table, table_read& w, staged_rows* staged) {
    grid_view& window = ctx.window;
    transfer_buffer& buffer = ctx.state.buffer;
    const std::int32_t start = to_int(window.start_text());
    const std::int32_t end = to_int(window.end_text());
    if (!table.check_interval(start, end)) {
        ctx.ui.show_message(interval_check_message(interval_check::bad_interval));
        return false;
    }
    const std::int32_t first = to_int(window.first_text());
    const interval_check check = check_transfer_interval(table, start, end, first);
    if (check != interval_check::ok) {
        ctx.ui.show_message(interval_check_message(check));
        return false;
    }

    // The checks keep first + count - 1 within the table, so nothing here overflows.
    const std::int32_t count = end - start + 1;
    const std::int32_t last = first + count - 1;
    window.set_progress_range(0, count);
    window.set_progress(0);
    const t& shown = ctx.current_table != nullptr ? *ctx.current_table : table;
    const std::uint8_t batch = shown.get_batch_read();
    w.start = start;
    w.first = first;
    w.end = end;
    w.count = count;
    const std::vector<bool> text_column = text_columns(table);
    if (staged != nullptr) {
        staged->rows.clear();
    }
    // Each table read tries the read-ahead afresh; what an earlier read left out is owed.
    read_cursor& cur = ctx.state.cursor;
    if (ctx.read_ahead > 1 && !cur.request_ahead.empty()) {
        owe_answer(cur, cur.ahead.table, cur.ahead.first);
        cur.request_ahead.clear();
    }
    drop_in_flight(cur);
    cur.read_ahead_on = ctx.read_ahead > 1;
    // However the loop ends, no other read goes on with its requests out.
    const struct flight_end_guard {
        read_cursor& cur;
        ~flight_end_guard() {
            drop_in_flight(cur);
            cur.read_ahead_on = false;
        }
    } guard{cur};

    std::int32_t record = first;
    for (std::int32_t i = 0; i < count; ++i) {
        // One message, saying how far the read got.
        const auto stopped = [&] {
            ctx.ui.message_box(count_message(transfer_text::stopped_read, i, count),
                               transfer_text::stopped_caption);
            w.stopped = true;
            return true;
        };
        if (stop_check(ctx.ui, buffer)) {
            return stopped();
        }
        const int r = read_record(ctx, table.get_table_number(), record, last, batch);
        if (r == transaction_stopped) {
            // "Стоп" while the answer was awaited: the read ends as a stop at the top does.
            return stopped();
        }
        if (r == -1) {
            return false;
        }
        ++record;
        const int row = start + i;
        // 0: the answer to this record's own request held none; its row stays as it is, and
        // counts as not read.
        std::string_view text;
        if (r == 0) {
            w.empty_rows.push_back(row);
        } else {
            const auto& area = buffer.record_text;
            text = {area.data(), static_cast<std::size_t>(
                                     std::find(area.begin(), area.end(), '\0') - area.begin())};
            if (text.find(';') == std::string_view::npos) {
                return false;
            }
        }
        window.set_record_counter(record_counter_text(row));
        window.set_progress(window.progress() + 1);
        if (staged != nullptr) {
            if (row >= 1 && row <= table.get_record_count() && !staged->keep) {
                if (staged->each_row) {
                    staged->each_row(record_row(text_column, text));
                }
            } else if (row >= 1 && row <= table.get_record_count()) {
                const auto stored = staged->rows.emplace_hint(staged->rows.end(), row - 1,
                                                              record_row(text_column, text));
                if (staged->each_row) {
                    staged->each_row(stored->second);
                }
            }
        } else if (r > 0) {
            fill_row(window, text_column, text, row);
        }
        if (i > 5) {
            window.set_top_row(row - 5);
        }
        w.rows = i + 1;
    }
    return true;
}

bool run_read(transfer_context& ctx, t& table, table_read& w, staged_rows* staged) {
    w = {};
    bool ok = false;
    // A field that is no number ends the read with the conversion error, shown once the
    // buttons are back.
    run_operation(ctx.window, ctx.ui, ctx.state.buffer.stop_requested,
                  [&] { ok = walk_interval(ctx, table, w, staged); });
    return ok;
}

// The end of a read into the grid or the table: only the rows actually read reach the table
// (store_rows) — a stopped read stores the part of the interval it walked, and one stopped
// before its first record stores nothing —, then the table is shown again.
void finish_read(transfer_context& ctx, t& table, const table_read& walked,
                 const std::function<void()>& store_rows, const std::function<bool(t&)>& show) {
    if (ctx.marks != nullptr) {
        // Rows of the interval past a stop still show what an earlier read left there.
        ctx.marks->set_range(walked.start - 1, walked.end - 1, {});
        ctx.marks->set_range(walked.start - 1, walked.start + walked.rows - 2, {true});
        for (const std::int32_t row : walked.empty_rows) {
            ctx.marks->set(row - 1, {});
        }
    }
    if (walked.rows > 0) {
        table.set_interval_start(walked.start);
        table.set_interval_end(walked.start + walked.rows - 1);
        table.set_first_record(walked.first);
        store_rows();
    }
    ctx.window.set_reset_record_counter(false);
    show(table);
    ctx.window.set_reset_record_counter(true);
}

} // namespace

bool read_table(transfer_context& ctx, t& table, table_read* walked) {
    table_read local;
    return run_read(ctx, table, walked != nullptr ? *walked : local, nullptr);
}

namespace {

// A read into the window that lost its connection after some records keeps them, as a stop
// does, and says how many came; a failure of another kind ends as a failed read.
bool kept_after_loss(transfer_context& ctx, const table_read& walked) {
    if (walked.rows <= 0 || IsLinkUp(ctx.display)) {
        ctx.ui.show_message(cp(transfer_text::read_failed));
        return false;
    }
    ctx.ui.show_message(cp(transfer_text::records_read_before) + std::to_string(walked.rows) +
                        cp(transfer_text::records_read_of) + std::to_string(walked.count) + ".");
    return true;
}

} // namespace

void read_into_grid(transfer_context& ctx, t& table, const grid_preparation& preparation) {
    preparation.layout_grid(table);
    table_read walked;
    if (!read_table(ctx, table, &walked) && !kept_after_loss(ctx, walked)) {
        if (ctx.marks != nullptr) {
            ctx.marks->clear();
        }
        return;
    }
    finish_read(
        ctx, table, walked, [&] { grid_to_model(ctx.ui, ctx.window, table); },
        preparation.show_table);
}

void read_into_table(transfer_context& ctx, t& table, const std::function<bool(t&)>& show_table,
                     const std::function<void(const t_base&)>& each_row, row_keeping keeping) {
    table_read walked;
    staged_rows staged{{}, each_row, keeping == row_keeping::kept};
    // read_table's loop, but with every row staged for the table instead of put in the grid.
    if (!run_read(ctx, table, walked, &staged)) {
        ctx.ui.show_message(cp(transfer_text::read_failed));
        return;
    }
    finish_read(
        ctx, table, walked,
        [&] {
            if (staged.keep) {
                table.put_rows(std::move(staged.rows));
            }
        },
        show_table);
}

void read_into_grid(transfer_context& ctx, t& table, t*& current_table) {
    grid_view& window = ctx.window;
    read_into_grid(ctx, table,
                   {[&](t& shown) { LayoutGrid(window, shown); },
                    [&](t& shown) { return ShowTable(current_table, window, shown); }});
}

void grid_to_model(platform& ui, const grid_view& window, t& table) {
    try {
        const string_grid& grid = window.grid();
        const std::int32_t columns = table.get_column_count();
        // Rows outside the table have no model row to go to.
        const std::int32_t from = std::max<std::int32_t>(table.get_interval_start(), 1);
        const std::int32_t to = std::min(table.get_interval_end(), table.get_record_count());
        for (std::int32_t r = from; r <= to; ++r) {
            const t_base* stored = table.find_row(r - 1);
            if (stored != nullptr && holds_grid_row(*stored, grid, r, columns)) {
                table.set_has_data(true); // what put_row of the same row would leave
                continue;
            }
            t_base row(columns);
            for (std::int32_t j = 0; j < columns; ++j) {
                row.set_cell(j, grid.cell(j + 1, r));
            }
            table.put_row(r - 1, std::move(row));
        }
    } catch (const error&) {
        ui.show_message(cp(transfer_text::copy_failed));
    }
}

} // namespace kaltrix
