#include "transfer/transfer_control.h"

#include "base/errors.h"
#include "base/platform.h"
#include "editor/grid_window.h"
#include "link/channel.h"
#include "link/frame.h"
#include "link/link_display.h"
#include "text/cp1251.h"
#include "transfer/transfer_text.h"

#include <algorithm>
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

std::size_t receive_answer(channel& socket, std::span<char> buffer, const answer_wait& how,
                           const std::function<void()>& on_mismatch) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::size_t held = 0;
    const auto drop = [&] {
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(held), '\0');
        held = 0;
        if (on_mismatch) {
            on_mismatch();
        }
    };
    for (int wait = 0; wait < how.count; ++wait) {
        if (!socket.wait_for_data(how.wait_ms)) {
            continue;
        }
        const std::size_t room =
            std::min(std::max<std::size_t>(how.chunk, 1), buffer.size() - held);
        const std::string bytes = socket.read(room);
        if (bytes.empty()) {
            // Ready but nothing to read: the server has closed, no answer can come.
            throw link_error("connection closed by the relay server");
        }
        std::memcpy(buffer.data() + held, bytes.data(), std::min(bytes.size(), room));
        held += std::min(bytes.size(), room);
        const int length = decode_length({buffer.data(), held});
        if (length < 0) {
            continue; // the length field itself has not come whole yet
        }
        const auto expected = static_cast<std::size_t>(length);
        if (held == expected) {
            return held;
        }
        if (held > expected || expected > buffer.size()) {
            drop();
        }
    }
    if (held > 0) {
        drop();
    }
    return 0;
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
