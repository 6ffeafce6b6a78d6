#include "transfer/transfer_control.h"

#include "base/errors.h"
#include "base/platform.h"
#include "editor/grid_view.h"
#include "link/channel.h"
#include "link/frame.h"
#include "link/link_display.h"
#include "text/cp1251.h"
#include "transfer/transfer_text.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kaltrix {

std::string transfer_buffer::record() const {
    const auto* end = std::find(record_text.begin(), record_text.end(), '\0');
    return {record_text.begin(), end};
}

bool transfer_buffer::set_record(std::string_view text) {
    if (text.size() >= record_text.size()) {
        return false;
    }
    std::memcpy(record_text.data(), text.data(), text.size());
    record_text[text.size()] = '\0';
    return true;
}

bool transfer_buffer::set_batch(std::string_view frame) {
    if (frame.size() > batch_area.size()) {
        return false;
    }
    batch_area.fill('\0');
    std::memcpy(batch_area.data(), frame.data(), frame.size());
    batch_length = frame.size();
    return true;
}

bool transfer_buffer::append_batch(std::string_view record) {
    if (batch_length < payload_offset + 1 || batch_area[batch_length - 1] != frame_end ||
        record.size() + 1 > batch_area.size() - batch_length) {
        return false;
    }
    std::string frame(batch());
    append_write_record(frame, record);
    return set_batch(frame);
}

std::string record_counter_text(std::int32_t value) {
    const std::int64_t v = value;
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (digits.size() < 5) {
        digits.insert(0, 5 - digits.size(), '0');
    }
    return v < 0 ? "-" + digits : digits;
}

namespace {

using clock = std::chrono::steady_clock;

clock::time_point now(const transfer_context& ctx) {
    return ctx.waits.now ? ctx.waits.now() : clock::now();
}

// Runs the message pump at least every slice while an answer is awaited, and tells whether a
// stop was asked for at its last run.
class pump_pacer {
public:
    explicit pump_pacer(transfer_context& ctx)
        : ctx_(ctx), slice_(std::max(1, ctx.waits.slice_ms)), next_(now(ctx) + slice_) {}

    // Runs the pump now; true when a stop is asked for.
    bool pump() {
        ctx_.ui.process_messages();
        next_ = now(ctx_) + slice_;
        return ctx_.state.buffer.stop_requested == 1;
    }
    bool due() const { return now(ctx_) >= next_; }
    clock::time_point next() const { return next_; }

private:
    transfer_context& ctx_;
    std::chrono::milliseconds slice_;
    clock::time_point next_;
};

enum class wait_end { data, silent, stopped };

// One wait of up to wait_ms for bytes, never past `until`, cut where the pump is due. The
// socket is asked at least once, even by a wait of 0 ms.
wait_end sliced_wait(transfer_context& ctx, pump_pacer& pacer, int wait_ms,
                     clock::time_point until) {
    const auto deadline =
        std::min(until, now(ctx) + std::chrono::milliseconds(std::max(wait_ms, 0)));
    for (;;) {
        if (pacer.due() && pacer.pump()) {
            return wait_end::stopped;
        }
        const auto next = std::min(deadline, pacer.next());
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now(ctx));
        if (ctx.socket.wait_for_data(static_cast<int>(std::max<long long>(ms.count(), 0)))) {
            return wait_end::data;
        }
        if (now(ctx) >= deadline) {
            return wait_end::silent;
        }
    }
}

// Whatever has come already, read and thrown away; never throws, as the answer before it was
// taken and a closing is for the next exchange to find.
void drop_waiting_bytes(channel& socket) {
    constexpr int most_reads = 16;
    try {
        for (int n = 0; n < most_reads && socket.wait_for_data(0); ++n) {
            if (socket.read(transfer_state::receive_buffer_size).empty()) {
                return;
            }
        }
    } catch (const link_error&) {
    }
}

} // namespace

void discard_unread(channel& socket) {
    // Bounded, so that a peer that never stops sending cannot hold the request back for ever.
    constexpr int most_reads = 16;
    for (int n = 0; n < most_reads && socket.wait_for_data(0); ++n) {
        if (socket.read(transfer_state::receive_buffer_size).empty()) {
            throw link_error("connection closed by the relay server");
        }
    }
}

received_answer receive_answer(transfer_context& ctx, std::span<char> buffer,
                               const answer_wait& how, const std::function<void()>& on_mismatch) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::size_t held = 0;
    int waits = 0; // waits that brought nothing, or only bytes that were dropped
    const auto clear = [&] {
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(held), '\0');
        held = 0;
    };
    const auto drop = [&] {
        clear();
        if (on_mismatch) {
            on_mismatch();
        }
    };
    // However the bytes come, the answer is whole by then or not at all.
    const auto deadline =
        now(ctx) + std::chrono::milliseconds(std::int64_t{std::max(ctx.waits.count, 0)} *
                                             std::max(how.wait_ms, 0));
    pump_pacer pacer(ctx);
    while (waits < ctx.waits.count && now(ctx) < deadline) {
        if (how.pump_each_wait && pacer.pump()) {
            return {0, true};
        }
        const wait_end end = sliced_wait(ctx, pacer, how.wait_ms, deadline);
        if (end == wait_end::stopped) {
            return {0, true};
        }
        if (end == wait_end::silent) {
            ++waits;
            continue;
        }
        std::size_t room = std::min(std::max<std::size_t>(how.chunk, 1), buffer.size() - held);
        if (how.exact) {
            // The length field first, then the rest of the answer it counts.
            const int field = decode_length({buffer.data(), held});
            const std::size_t header = payload_offset - 1;
            const std::size_t want = field < 0 ? header - held
                                     : static_cast<std::size_t>(field) > held
                                         ? static_cast<std::size_t>(field) - held
                                         : 1;
            room = std::min(room, std::max<std::size_t>(want, 1));
        }
        const std::string bytes = ctx.socket.read(room);
        if (bytes.empty()) {
            // Ready but nothing to read: the server has closed, no answer can come.
            throw link_error("connection closed by the relay server");
        }
        std::memcpy(buffer.data() + held, bytes.data(), std::min(bytes.size(), room));
        held += std::min(bytes.size(), room);
        if (how.any_answer && buffer[0] != frame_start) {
            // Not a frame: taken as it is, and nothing of it is left to pass for the next
            // answer.
            drop_waiting_bytes(ctx.socket);
            return {held, false};
        }
        const int length = decode_length({buffer.data(), held});
        if (length < 0) {
            continue; // the length field itself has not come whole yet
        }
        const auto expected = static_cast<std::size_t>(length);
        if (held == expected) {
            const std::string_view answer{buffer.data(), held};
            const bool framed = held >= static_cast<std::size_t>(frame_overhead) &&
                                answer.front() == frame_start && answer.back() == frame_end;
            const answer_verdict verdict = how.whole_frame && !framed ? answer_verdict::wrong
                                           : how.judge                ? how.judge(answer)
                                                                      : answer_verdict::take;
            if (verdict == answer_verdict::take) {
                return {held, false};
            }
            if (verdict == answer_verdict::late) {
                clear();
                continue;
            }
            drop();
            ++waits;
            continue;
        }
        if (held > expected || expected > buffer.size()) {
            drop();
            ++waits; // bytes that never stop coming must not hold the exchange for ever
        }
    }
    if (held > 0) {
        drop();
    }
    return {};
}

std::string count_message(const char* lead, std::int64_t done, std::int64_t total) {
    return cp(lead) + std::to_string(done) + cp(" из ") + std::to_string(total) + ".";
}

void request_stop(transfer_buffer& buffer) {
    buffer.stop_requested = 1;
}

bool stop_check(platform& ui, const transfer_buffer& buffer) {
    ui.process_messages();
    return buffer.stop_requested == 1;
}

void handle_connection_loss(transfer_context& ctx, const std::function<void()>& caller_steps) {
    ctx.ui.show_message(cp(transfer_text::connection_lost));
    ctx.state.buffer.stop_requested = 1;
    ShowLinkDown(ctx.display);
    if (caller_steps) {
        caller_steps();
    }
    // Each exchange's stream ends with it; nothing of it outlives this point.
    ctx.window.close_window();
}

void apply_error_choice(transfer_buffer& buffer, error_choice choice) {
    switch (choice) {
    case error_choice::skip:
        buffer.skip_requested = 1;
        break;
    case error_choice::repeat:
        buffer.repeat_requested = 1;
        break;
    case error_choice::end_operation:
        buffer.stop_requested = 1;
        break;
    }
}

attempts_result run_ten_attempts(transfer_buffer& buffer, const std::function<bool()>& transaction,
                                 const std::function<void()>& show_dialog) {
    constexpr int attempt_limit = 10;
    int attempts = 0;
    for (;;) {
        if (transaction()) {
            return attempts_result::success;
        }
        if (buffer.stop_requested == 1) {
            return attempts_result::ended; // stopped, or the connection lost and reported
        }
        ++attempts;
        if (attempts < attempt_limit) {
            continue;
        }
        show_dialog();
        if (buffer.skip_requested != 0) {
            buffer.skip_requested = 0;
            return attempts_result::skipped;
        }
        if (buffer.repeat_requested != 0) {
            buffer.repeat_requested = 0;
            attempts = 0;
            continue;
        }
        return attempts_result::ended;
    }
}

} // namespace kaltrix
