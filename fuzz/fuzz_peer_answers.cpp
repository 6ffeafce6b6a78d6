// Whatever a relay server sends, in whatever pieces: the handshake judgement, the read
// transaction, the table read and write, the one-record write and the logo loops end with a
// result and never crash, overrun a buffer or leave the shared transfer state inconsistent.
// And an answer the register makes well-formed is taken the same whether it comes whole or
// cut into any number of pieces (the acceptance mode, byte 0 bit 7).
//
// Input layout (every field reads as 0 once the input is used up):
//   byte 0      bits 0-2: the first operation, bits 3-4: how many operations follow it,
//               bit 7 clear (set: the acceptance mode below)
//   byte 1      channel: bit 0 peer closes once the stream is used up, bit 1 open() fails,
//               bit 2 the socket is not open at the start, bits 3-5 the write that fails
//               (1-7, 0 never), bit 6 transfer waits of 2 ms instead of 1
//   byte 2      the message-pump call at which the user presses "Стоп" / "Отмена" (0 never)
//   operations  the first one's parameters, then for each further one a mode byte and its
//               parameters (see the run_* functions)
//   stream      the rest: what the server sends, as control bytes each followed by its chunk
//     00-3F  a chunk of that many bytes (00: one wait, or slice of one, that sees nothing)
//     40-7F  the same, with the chunk's bytes 1-2 set to its own length (a plausible frame)
//     80-9F  + one byte: a chunk of ((c & 1F) << 8 | byte) bytes;  A0-BF: the same, length set
//     C0-EF  one wait, or slice of one, that sees nothing
//     F0-F7  the server closes the connection
//     F8-FB  the next wait fails (socket error);  FC-FF  the next read fails
// A chunk is handed out over as many reads as their limits need, so answers arrive whole,
// split, short, long or not at all.
//
// Acceptance mode: the server is a register as the simulator makes one (its store, its
// answers to the identifier and to every frame), and the operations run twice on fresh rigs,
// once with every answer handed out whole and once with every answer cut by the plan. Return
// codes, messages, the frames written, the grid, the tables, the transfer buffers, the logo
// and the link display must come out the same.
//   byte 0      bit 7 set, bits 0-4 as above
//   byte 1      bit 0 the register holds the simulator's sample data, bit 2 the socket is not
//               open at the start (a connect opens it), bit 3 table writes gather records into
//               frames, bit 6 transfer waits of 3 ms instead of 1
//   byte 2      bits 0-3: records stored in the register before the run, each a table (a
//               catalogue entry), a record number (two bytes) and a text, split at ";" into
//               its fields
//   operations  as above; a connect with an empty identifier names the register's device
//   plan        the rest: how the second run cuts every answer, its bytes taken in turn and
//               from its start again once used up
//     00-7F  the next piece: that many bytes plus one (1 ... 128)
//     80-BF  the next piece: ((p & 3F) + 1) * 32 bytes (32 ... 2048)
//     C0-FF  (p & 07) + 1 waits that see nothing before the next piece
//   An empty plan, or one without a piece, hands every answer out whole. Waits that see
//   nothing stay within what the client allows one exchange (one fewer than its count of
//   waits), so that a slow link never passes for a silent one.
#include "app/selection.h"
#include "base/errors.h"
#include "base/platform.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "link/channel.h"
#include "link/connection.h"
#include "link/frame.h"
#include "link/headless_link_display.h"
#include "logo/headless_logo_view.h"
#include "logo/logo_transfer.h"
#include "relay-sim/register_store.h"
#include "relay-sim/sim_protocol.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/transfer_control.h"
#include "transfer/writing.h"

#include "fuzz_check.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kaltrix;

// FUZZ_PEER_TRACE=1 prints every message and every frame written, to read a reproducer.
bool tracing() {
    static const bool on = std::getenv("FUZZ_PEER_TRACE") != nullptr;
    return on;
}

// Printable ASCII as it is, every other byte as \xNN.
std::string shown(std::string_view bytes) {
    std::string text;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F) {
            text += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            text += hex;
        }
    }
    return text;
}

void trace(const char* kind, std::string_view bytes) {
    if (tracing()) {
        std::fprintf(stderr, "%s: %s\n", kind, shown(bytes).c_str());
    }
}

using fuzz_support::check;
using fuzz_support::fail;

// The time the waits pass, the transfers' and the connect sequence's: a wait that sees nothing
// moves it on by its length instead of sleeping, so that a run costs no real time, and the
// slices and deadlines of the waits see exactly the waits the input asks for.
std::chrono::steady_clock::time_point pretended_now{};
void pass_time(int ms) {
    pretended_now += std::chrono::milliseconds(std::max(ms, 0));
}

// Reads the input from the front; every value past its end is 0.
class input_reader {
public:
    input_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const auto low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::string bytes(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    // A text of up to 240 bytes; a length byte above 0xF0 gives a long run of digits
    // (64 ... 960 bytes), long enough for every buffer of the transfers.
    std::string text() {
        const std::uint8_t n = u8();
        if (n > 0xF0) {
            return std::string(static_cast<std::size_t>(n - 0xF0) * 64, '7');
        }
        return bytes(n);
    }
    // A number field's text: mostly small numbers, sometimes the extremes or no number.
    std::string field() {
        const std::uint16_t v = u16();
        switch (v) {
        case 0x8000:
            return "x1";
        case 0x8001:
            return "2147483647";
        case 0x8002:
            return "-2147483648";
        case 0x8003:
            return "";
        default:
            return std::to_string(static_cast<std::int16_t>(v));
        }
    }
    std::string rest() { return bytes(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Every frame the client writes: whole, within the batch area, its length field right.
void check_frame(std::string_view f) {
    check(f.size() >= static_cast<std::size_t>(frame_overhead), "frame too short");
    check(f.size() <= transfer_buffer::batch_area_size, "frame beyond the batch area");
    check(f.front() == frame_start && f[3] == frame_marker && f.back() == frame_end,
          "frame bytes 0, 3 and last");
    check(decode_length(f) == static_cast<int>(f.size()), "frame length field");
}

// The relay server beyond the channel: told when the connect sequence runs, during which the
// client writes its identifier message instead of frames.
class peer_channel : public channel {
public:
    // running: the connect sequence starts (true) or has ended (false); waits_per_attempt:
    // the waits without data that one of its attempts allows.
    virtual void handshake(bool running, int waits_per_attempt) = 0;
};

// The relay server as the fuzz input plays it.
class fuzz_channel final : public peer_channel {
public:
    fuzz_channel(std::string stream, std::uint8_t flags)
        : stream_(std::move(stream)), close_at_end_((flags & 1) != 0),
          open_fails_((flags & 2) != 0), open_((flags & 4) == 0), failing_write_((flags >> 3) & 7) {
    }

    void open(const std::string&, int) override {
        if (open_fails_) {
            throw link_error("cannot connect");
        }
        open_ = true;
    }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    bool is_connected() const override { return open_ && !closed_; }

    void write(std::string_view bytes) override {
        check(open_, "write on a socket that is not open");
        ++writes_;
        trace("write", bytes);
        if (failing_write_ != 0 && writes_ == failing_write_) {
            throw link_error("send failed");
        }
        if (expect_frames_) {
            check_frame(bytes);
        } else {
            check(bytes.size() == identifier_message_size, "identifier message of 9 bytes");
        }
    }

    bool wait_for_data(int ms) override {
        check(open_, "wait on a socket that is not open");
        if (closed_ || chunk_left_ > 0) {
            return true;
        }
        if (ms == 0 && expect_frames_) {
            // A look that does not wait, for bytes left from an earlier answer before a request
            // goes out, takes nothing new: the server's bytes answer requests.
            return false;
        }
        for (;;) {
            if (at_ >= stream_.size()) {
                if (close_at_end_) {
                    closed_ = true;
                    return true;
                }
                return nothing_came(ms);
            }
            const auto c = static_cast<std::uint8_t>(stream_[at_++]);
            if (c < 0xC0) {
                std::size_t n = c & 0x3Fu;
                bool set_length = (c & 0x40u) != 0;
                if (c >= 0x80) {
                    n = ((c & 0x1Fu) << 8) | next_byte();
                    set_length = (c & 0x20u) != 0;
                }
                n = std::min(n, stream_.size() - at_);
                if (n == 0) {
                    return nothing_came(ms);
                }
                if (set_length && n >= 3 && n <= static_cast<std::size_t>(max_frame_length)) {
                    encode_length(stream_.data() + at_ + 1, static_cast<int>(n));
                }
                chunk_left_ = n;
                return true;
            }
            if (c < 0xF0) {
                return nothing_came(ms);
            }
            if (c < 0xF8) {
                closed_ = true;
                return true;
            }
            if (c < 0xFC) {
                throw link_error("poll failed");
            }
            read_fails_ = true;
            return true;
        }
    }

    std::string read(std::size_t max) override {
        check(open_, "read on a socket that is not open");
        if (read_fails_) {
            read_fails_ = false;
            throw link_error("recv failed");
        }
        if (closed_ || max == 0) {
            return {};
        }
        const std::size_t n = std::min(max, chunk_left_);
        std::string bytes = stream_.substr(at_, n);
        at_ += n;
        chunk_left_ -= n;
        trace("read", bytes);
        return bytes;
    }

    // From the handshake on, everything the client writes is a frame.
    void handshake(bool running, int) override { expect_frames_ = !running; }

private:
    std::uint8_t next_byte() {
        return at_ < stream_.size() ? static_cast<std::uint8_t>(stream_[at_++]) : 0;
    }
    static bool nothing_came(int ms) {
        pass_time(ms); // a wait that sees nothing takes its time
        return false;
    }
    std::string stream_;
    std::size_t at_ = 0;
    std::size_t chunk_left_ = 0;
    bool close_at_end_;
    bool open_fails_;
    bool open_;
    int failing_write_;
    int writes_ = 0;
    bool closed_ = false;
    bool read_fails_ = false;
    bool expect_frames_ = true;
};

// One piece of an answer as the register sends it, after `silent` waits that see nothing.
struct answer_piece {
    std::string bytes;
    int silent = 0;
};

// The most waits that see nothing in one run of the acceptance mode: each takes its time.
constexpr int max_silent_waits = 12;

// How the second run of the acceptance mode cuts every answer (the plan of the layout above).
// Its place in the plan and the silent waits it has left carry over from answer to answer.
class cut_plan {
public:
    explicit cut_plan(std::string bytes) : bytes_(std::move(bytes)) {}

    // The pieces of answer, with at most silent_allowed waits that see nothing among them.
    std::vector<answer_piece> cut(std::string_view answer, int silent_allowed) {
        std::vector<answer_piece> pieces;
        int used = 0;         // silent waits given to this answer
        int pending = 0;      // silent waits before its next piece
        std::size_t idle = 0; // plan bytes in a row that gave no piece
        while (!answer.empty()) {
            if (idle >= bytes_.size()) {
                pieces.push_back({std::string(answer), pending}); // a plan without pieces
                break;
            }
            const auto p = static_cast<std::uint8_t>(bytes_[at_]);
            at_ = (at_ + 1) % bytes_.size();
            if (p >= 0xC0) {
                const int n =
                    std::max(0, std::min({(p & 7) + 1, silent_allowed - used, silent_left_}));
                used += n;
                pending += n;
                silent_left_ -= n;
                ++idle;
                continue;
            }
            idle = 0;
            const std::size_t size =
                p < 0x80 ? std::size_t{p} + 1 : (std::size_t{p & 0x3Fu} + 1) * 32;
            const std::size_t n = std::min(size, answer.size());
            pieces.push_back({std::string(answer.substr(0, n)), pending});
            pending = 0;
            answer.remove_prefix(n);
        }
        return pieces;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
    int silent_left_ = max_silent_waits;
};

// A register behind the relay server, as the simulator makes one: "Ready" to the identifier of
// a device its store holds ("Unknown", then closing, to any other), and every frame answered
// by the simulator's answer_request over the store. An answer goes out once its request has
// come, whole or cut by the plan; its silent waits take their time as real ones do.
class register_channel final : public peer_channel {
public:
    // open: the connection is up and past its handshake, for `device`. frame_waits: the waits
    // without data the client allows one exchange of a transfer.
    register_channel(sim::register_store& store, std::string device, cut_plan* plan, bool open,
                     int frame_waits)
        : store_(store), device_(std::move(device)), plan_(plan), open_(open),
          frame_waits_(frame_waits) {}

    void open(const std::string&, int) override {
        // A new connection: the relay server waits for the identifier message first.
        open_ = true;
        identified_ = false;
        peer_closing_ = false;
        reader_ = sim::frame_reader{};
        answers_.clear();
        offset_ = 0;
    }
    void close() override {
        open_ = false;
        answers_.clear();
        offset_ = 0;
    }
    bool is_open() const override { return open_; }
    bool is_connected() const override { return open_ && !(peer_closing_ && answers_.empty()); }

    void write(std::string_view bytes) override {
        check(open_, "write on a socket that is not open");
        trace("write", bytes);
        written_ += std::to_string(bytes.size()) + ':' + std::string(bytes) + '\n';
        if (!identified_) {
            check(in_handshake_ && bytes.size() == identifier_message_size,
                  "an identifier message of 9 bytes opens the connection");
            identified_ = true;
            device_ = std::string(bytes.substr(0, bytes.find('\0')));
            if (store_.has_device(device_)) {
                queue("Ready", handshake_waits_ - 1);
            } else {
                queue("Unknown", handshake_waits_ - 1);
                peer_closing_ = true;
            }
            return;
        }
        check(!peer_closing_, "a frame after the register was refused");
        check_frame(bytes);
        reader_.feed(bytes);
        while (const std::optional<std::string> payload = reader_.next_payload()) {
            queue(sim::answer_request(store_, device_, *payload, {}).frame, frame_waits_ - 1);
        }
        check(reader_.dropped() == 0, "the register takes every byte written as frames");
    }

    bool wait_for_data(int ms) override {
        check(open_, "wait on a socket that is not open");
        if (!answers_.empty()) {
            answer_piece& next = answers_.front();
            if (next.silent == 0) {
                return true;
            }
            --next.silent;
        } else if (peer_closing_) {
            return true;
        }
        pass_time(ms);
        return false;
    }

    std::string read(std::size_t max) override {
        check(open_, "read on a socket that is not open");
        if (answers_.empty()) {
            check(peer_closing_, "a read that no wait found bytes for");
            return {};
        }
        answer_piece& next = answers_.front();
        check(next.silent == 0, "a read before its piece has come");
        const std::size_t n = std::min(max, next.bytes.size() - offset_);
        std::string bytes = next.bytes.substr(offset_, n);
        offset_ += n;
        if (offset_ == next.bytes.size()) {
            answers_.pop_front();
            offset_ = 0;
        }
        trace("read", bytes);
        return bytes;
    }

    void handshake(bool running, int waits_per_attempt) override {
        in_handshake_ = running;
        handshake_waits_ = waits_per_attempt;
    }

    // Every byte string the client wrote, each as its length, ':', its bytes and a line end.
    const std::string& written() const { return written_; }

private:
    void queue(std::string_view answer, int silent_allowed) {
        if (plan_ == nullptr) {
            answers_.push_back({std::string(answer), 0});
            return;
        }
        for (answer_piece& piece : plan_->cut(answer, silent_allowed)) {
            answers_.push_back(std::move(piece));
        }
    }

    sim::register_store& store_;
    std::string device_;
    cut_plan* plan_;
    bool open_;
    int frame_waits_;
    bool identified_ = true;
    bool peer_closing_ = false;
    bool in_handshake_ = false;
    int handshake_waits_ = 1;
    sim::frame_reader reader_;
    std::deque<answer_piece> answers_;
    std::size_t offset_ = 0; // bytes of the first piece already read
    std::string written_;
};

// Shows nothing; counts and keeps the messages, and presses "Стоп" and "Отмена" at the chosen
// pump call.
class counting_platform final : public platform {
public:
    void show_message(const std::string& text) override {
        if (tracing()) {
            std::fprintf(stderr, "message: %s\n", cp1251_to_utf8(text).c_str());
        }
        ++messages;
        log += "message: " + text + '\n';
    }
    void message_box(const std::string& text, const std::string& caption) override {
        if (tracing()) {
            std::fprintf(stderr, "box: %s\n", cp1251_to_utf8(text).c_str());
        }
        ++messages;
        log += "box: " + text + " | " + caption + '\n';
    }
    void process_messages() override {
        ++pumps;
        if (press_at != 0 && pumps == press_at && press) {
            press();
        }
    }
    void pause(int) override {}

    int messages = 0;
    std::string log; // every message and box, in order
    int pumps = 0;
    int press_at = 0;
    std::function<void()> press;
};

// The headless grid window, checking that every cell a transfer sets lies in a laid-out row
// and in a column a record can fill.
class checked_grid_window final : public headless_grid_view {
public:
    void set_cell(int column, int row, std::string text) override {
        check(row >= 1 && row < grid().row_count(), "cell set outside the grid's rows");
        check(column >= 1 && column <= 32, "cell set outside a record's columns");
        headless_grid_view::set_cell(column, row, std::move(text));
    }
};

const catalogue& pristine_tables() {
    static const catalogue tables;
    return tables;
}

// Table numbers read_record is asked for: every profiled one and a few that are not.
constexpr std::int32_t asked_tables[] = {
    0,  2,  3,  5,  6,  9,  10,  13,  16,  65,  74,  75,  76,  77,  78,  83,  84, 85,  90,
    91, 92, 93, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 136, 4,  7,   11,
    12, 14, 15, 17, 18, 20, 21,  33,  34,  35,  36,  37,  81,  82,  95,  1,   -1, 137, 1000};

// A line of the operations' results, for the acceptance mode to compare.
template <typename... Values>
void note(std::string& results, const char* what, Values... values) {
    results += what;
    ((results += ' ', results += std::to_string(values)), ...);
    results += '\n';
}

struct rig {
    std::unique_ptr<peer_channel> peer;
    peer_channel& socket;
    counting_platform ui;
    checked_grid_window window;
    headless_link_display display{"127.0.0.1", "TEST1"};
    transfer_state state;
    transfer_context ctx{state, socket, ui, window, display};
    std::vector<t> held; // tables an operation works on, copied from the catalogue
    // The logo window and the main window's logo fields, kept from operation to operation.
    headless_logo_view logo_view;
    std::int32_t logo_width = 0;
    std::int32_t logo_height = 0;
    std::string receipt_tail;
    std::string results; // what each operation returned, a line each

    rig(std::unique_ptr<peer_channel> channel, int wait_ms, std::uint8_t press_at)
        : peer(std::move(channel)), socket(*peer) {
        display.set_socket_lamp(lamp_colour::lime, false);
        display.set_register_lamp(lamp_colour::lime, false);
        ctx.waits.read_wait_ms = wait_ms;
        ctx.waits.write_wait_ms = wait_ms;
        // The pump runs in every wait, so that "Стоп" can come while an answer is awaited.
        ctx.waits.slice_ms = 1;
        ctx.waits.now = [] { return pretended_now; };
        ctx.unconfirmed_record = [this](std::int32_t record) {
            note(results, "unconfirmed", record);
        };
        ui.press_at = press_at;
        ui.press = [this] {
            request_stop(state.buffer);
            cancel_connect(display);
        };
        held.reserve(8);
    }
    rig(const rig&) = delete;
    rig& operator=(const rig&) = delete;
};

// The shared buffers after any operation, whatever the server sent.
void check_state(const transfer_state& st) {
    const auto& text = st.buffer.record_text;
    check(std::find(text.begin(), text.end(), '\0') != text.end(),
          "record_text zero-terminated within its 500 bytes");
    check(st.buffer.batch_length <= transfer_buffer::batch_area_size, "batch_length <= 1500");
    if (st.batch_pending) {
        const std::string_view b = st.buffer.batch();
        check(b.size() >= static_cast<std::size_t>(frame_overhead) && b.front() == frame_start &&
                  b.back() == frame_end,
              "a pending write frame is a whole frame");
    }
    check(st.received <= transfer_state::receive_buffer_size, "received within the buffer");
    check(st.answered <= transfer_state::answer_buffer_size, "answered within the buffer");
    const read_cursor& cur = st.cursor;
    check(cur.offset >= 0 &&
              static_cast<std::size_t>(cur.offset) <= transfer_state::receive_buffer_size,
          "cursor offset within the receive buffer");
    check(cur.remaining >= 0, "cursor remaining not negative");
    if (cur.remaining > 0) {
        // An accepted answer shorter than its four leading bytes holds no record; the cursor
        // then still points at where its first would be.
        check(static_cast<std::size_t>(cur.offset) <= std::max(st.received, payload_offset),
              "a held answer's next record within the bytes received");
    }
}

// After an operation behind a window button: buttons back, "Стоп" off, no stop left over.
void check_operation_end(rig& r, const val_but& before) {
    check(r.state.buffer.stop_requested == 0, "stop_requested back to 0");
    check(!r.window.stop_enabled(), "Стоп disabled again");
    for (const int key : managed_buttons) {
        check(r.window.button_enabled(key) == before.get_state(key), "buttons restored");
    }
}

val_but buttons_of(const button_panel& panel) {
    val_but v;
    for (const int key : managed_buttons) {
        v.set_state(key, panel.button_enabled(key));
    }
    return v;
}

// The model rows a transfer stored lie in the table and hold only its columns.
void check_model(const t& table) {
    for (const auto& [index, row] : table.rows()) {
        check(index >= 0 && index < table.get_record_count(), "model row inside the table");
        for (const auto& cell : row.cells()) {
            check(cell.first >= 0 && cell.first < table.get_column_count(),
                  "model cell inside the table's columns");
        }
    }
}

using operation = std::function<void(rig&)>;

const catalogue_entry& entry_at(std::uint8_t index) {
    const auto& all = catalogue_entries();
    return all[index % all.size()];
}

// The catalogue's table; one of more than short_records records is taken with that many,
// so that a run does not spend its time laying out a grid of 14001 rows: nothing the server
// sends depends on the records beyond.
constexpr std::int32_t short_records = 300;

t& take_table(rig& r, std::int32_t table_number) {
    const t& full = *pristine_tables().find_number(table_number);
    if (full.get_record_count() <= short_records) {
        r.held.push_back(full);
        return r.held.back();
    }
    t& table = r.held.emplace_back(full.get_first_flag(), full.get_write_permitted(),
                                   full.get_third_flag(), full.get_fourth_flag(), short_records,
                                   full.get_column_count(), full.get_table_number(),
                                   full.get_batch_read());
    for (std::int32_t c = 0; c < full.get_column_count(); ++c) {
        table.set_title(c, full.get_title(c));
        table.set_flag(c, full.get_flag(c));
    }
    return table;
}

struct interval_fields {
    std::string start;
    std::string end;
    std::string first;
};

interval_fields read_interval(input_reader& in) {
    interval_fields f;
    f.start = in.field();
    f.end = in.field();
    f.first = in.field();
    return f;
}

// Parameters: table, how (bit 0 the shown table's batch_read, bit 1 no current table, bit 2
// the whole read command rather than the loop, bit 3 with bit 2: straight into the table, as
// the command line reads, bit 4 each next request sent ahead), start, end, first.
void run_read_table(rig& r, std::int32_t number, std::uint8_t how, const interval_fields& f) {
    r.ctx.request_ahead = (how & 16) != 0;
    t& table = take_table(r, number);
    r.window.set_interval_texts(f.start, f.end, f.first);
    const t shown(1, 1, 1, 1, 1, 1, table.get_table_number(), static_cast<std::uint8_t>(how & 1));
    r.ctx.current_table = (how & 2) != 0 ? nullptr : &shown;
    LayoutGrid(r.window, table);
    const int columns = r.window.grid().column_count();
    const int rows = r.window.grid().row_count();
    const val_but before = buttons_of(r.window);

    if ((how & 4) == 0) {
        table_read walked;
        const bool ok = read_table(r.ctx, table, &walked);
        note(r.results, "read_table", ok, walked.start, walked.first, walked.rows, walked.stopped);
        // LayoutGrid emptied every data cell: only the rows walked may hold anything now.
        const string_grid& grid = r.window.grid();
        for (int row = 1; row < grid.row_count(); ++row) {
            if (row >= walked.start && row < walked.start + walked.rows) {
                continue;
            }
            for (int c = 1; c < grid.column_count(); ++c) {
                check(grid.cell(c, row).empty(), "a row outside the rows walked was filled");
            }
        }
        if (ok && walked.rows > 0) {
            check(walked.start >= 1 && walked.start + walked.rows - 1 <= table.get_record_count(),
                  "walked rows inside the table");
            // Only the upper bound: a first record below 1 is the user's to type.
            check(std::int64_t{walked.first} + walked.rows - 1 <= table.get_record_count(),
                  "walked records inside the table");
        }
    } else {
        const int messages = r.ui.messages;
        bool shown_again = false;
        const auto show = [&](t& tb) {
            shown_again = true;
            LayoutGrid(r.window, tb);
            SetIntervalFields(r.window, tb, r.window.reset_record_counter());
            FillGridFromTable(r.window, tb);
            return tb.get_has_data();
        };
        if ((how & 8) != 0) {
            std::int64_t told = 0;
            read_into_table(r.ctx, table, show, [&](const t_base&) { ++told; });
            check(told == 0 || !shown_again ||
                      told ==
                          std::int64_t{table.get_interval_end()} - table.get_interval_start() + 1,
                  "every row stored by a read into the table was told as it came");
            note(r.results, "rows told", told);
        } else {
            read_into_grid(r.ctx, table, {[&](t& tb) { LayoutGrid(r.window, tb); }, show});
        }
        if (shown_again && table.get_has_data()) {
            check(table.get_interval_start() >= 1 &&
                      table.get_interval_end() <= table.get_record_count() &&
                      table.get_interval_start() <= table.get_interval_end(),
                  "the table's interval within 1 ... record_count after a read");
            // Only the upper bound: a first record below 1 is the user's to type.
            check(std::int64_t{table.get_first_record()} + table.get_interval_end() -
                          table.get_interval_start() <=
                      table.get_record_count(),
                  "the table's first record within the table after a read");
        }
        note(r.results, "read_into_grid", shown_again, table.get_has_data(),
             table.get_interval_start(), table.get_interval_end(), table.get_first_record());
        check(shown_again || r.ui.messages > messages, "a failed read is reported");
        check(r.window.reset_record_counter(), "reset_record_counter back on");
    }
    check(r.window.grid().column_count() == columns && r.window.grid().row_count() == rows,
          "the grid keeps its layout");
    check_operation_end(r, before);
    check_model(table);
    r.ctx.current_table = nullptr;
    r.ctx.request_ahead = false;
}

operation parse_read_table(input_reader& in) {
    const std::int32_t number = entry_at(in.u8()).table_number;
    const std::uint8_t how = in.u8();
    const interval_fields f = read_interval(in);
    return [=](rig& r) { run_read_table(r, number, how, f); };
}

// Parameters: call count, then per call: table (bit 7: ask for the record the cursor
// expects), record, last record (relative to the record), batch.
struct record_call {
    std::uint8_t which;
    std::int16_t given;
    std::int16_t span;
    std::uint8_t batch;
};

// Whether a record taken for (table, record) carries no other numbers: each of its two
// leading items is empty or that number in decimal.
bool numbered_for(std::string_view text, std::int32_t table, std::int32_t record) {
    const auto item_is = [](std::string_view item, std::int64_t want) {
        return item.empty() || item == std::to_string(want) ||
               (item.find_first_not_of("0123456789-+") == std::string_view::npos &&
                std::strtoll(std::string(item).c_str(), nullptr, 10) == want);
    };
    const std::size_t first = text.find(';');
    if (first == std::string_view::npos) {
        return true;
    }
    if (!item_is(text.substr(0, first), table)) {
        return false;
    }
    const std::size_t second = text.find(';', first + 1);
    return second == std::string_view::npos ||
           item_is(text.substr(first + 1, second - first - 1), record);
}

void run_read_record(rig& r, const std::vector<record_call>& calls) {
    for (const record_call& call : calls) {
        const std::int32_t table = asked_tables[(call.which & 0x7F) % std::size(asked_tables)];
        std::int32_t record = call.given;
        if ((call.which & 0x80) != 0) {
            record = r.state.cursor.next_record;
        } else if (call.given == std::numeric_limits<std::int16_t>::min()) {
            record = std::numeric_limits<std::int32_t>::max();
        }
        const auto last = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{record} + call.span, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()));
        const int result = read_record(r.ctx, table, record, last, call.batch);
        note(r.results, "read_record", table, record, last, result);
        check(result >= -1 || result == transaction_stopped, "read_record result");
        const auto& text = r.state.buffer.record_text;
        if (result >= 1) {
            // The copy ends at result - 1; a zero byte the server sent inside a record may end
            // the text earlier, as it ends any zero-terminated text.
            const auto length = static_cast<std::size_t>(result - 1);
            check(length < transfer_buffer::record_text_size, "record within record_text");
            check(text[length] == '\0', "the record's copy ends with its terminator");
            check(numbered_for(std::string_view(text.data(), length), table, record),
                  "a record numbered for another request was taken");
        }
        check_state(r.state);
    }
}

operation parse_read_record(input_reader& in) {
    std::vector<record_call> calls(in.u8() % 24 + 1);
    for (record_call& call : calls) {
        call.which = in.u8();
        call.given = static_cast<std::int16_t>(in.u16());
        call.span = static_cast<std::int16_t>(in.u16());
        call.batch = in.u8();
    }
    return [calls = std::move(calls)](rig& r) { run_read_record(r, calls); };
}

// Parameters: table, how (bit 0 batch writing, bit 1 a frame already pending, bit 2 a long
// one), start, end, first, the pending record text, the number of rows filled (0 ... 7),
// then one text per cell of those rows.
struct write_params {
    std::int32_t number;
    std::uint8_t how;
    interval_fields f;
    std::string pending;
    std::vector<std::vector<std::string>> rows;
};

void run_write_table(rig& r, const write_params& p) {
    t& table = take_table(r, p.number);
    r.window.set_interval_texts(p.f.start, p.f.end, p.f.first);
    r.ctx.batch_write = (p.how & 1) != 0;
    if ((p.how & 2) != 0) {
        // What a record left behind when its socket was not active.
        const std::string frame = build_frame(write_record_payload(
            table.get_table_number(), 1, (p.how & 4) != 0 ? std::string(1400, '9') : p.pending));
        if (r.state.buffer.set_batch(frame)) {
            r.state.batch_pending = true;
        }
    }
    LayoutGrid(r.window, table);
    const int columns = r.window.grid().column_count();
    const int rows = r.window.grid().row_count();
    // Rows past the grid's last are dropped by the grid itself.
    const int start = std::clamp(std::atoi(p.f.start.c_str()), 1, rows);
    r.window.edit_grid([&](string_grid& g) {
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            for (std::size_t c = 0; c < p.rows[i].size(); ++c) {
                g.set_cell(static_cast<int>(c) + 1, start + static_cast<int>(i), p.rows[i][c]);
            }
        }
    });
    const val_but before = buttons_of(r.window);
    write_table(r.ctx, table);
    note(r.results, "write_table", table.get_table_number());
    check(r.window.grid().column_count() == columns && r.window.grid().row_count() == rows,
          "the grid keeps its layout");
    check_operation_end(r, before);
    check_model(table);
    r.ctx.batch_write = true;
}

operation parse_write_table(input_reader& in) {
    write_params p;
    const catalogue_entry& e = entry_at(in.u8());
    p.number = e.table_number;
    p.how = in.u8();
    p.f = read_interval(in);
    p.pending = in.text();
    p.rows.resize(in.u8() % 8);
    for (auto& row : p.rows) {
        row.resize(static_cast<std::size_t>(e.columns));
        for (auto& cell : row) {
            cell = in.text();
        }
    }
    return [p = std::move(p)](rig& r) { run_write_table(r, p); };
}

// Parameters: table number, record number, record text.
operation parse_write_single_record(input_reader& in) {
    const auto table = static_cast<std::int16_t>(in.u16());
    const auto record = static_cast<std::int16_t>(in.u16());
    std::string text = in.text();
    return [=, text = std::move(text)](rig& r) {
        const int result = write_single_record(r.ctx, table, record, text);
        note(r.results, "write_single_record", table, record, result);
        check(result == 0 || result == -1 || result == transaction_stopped ||
                  result == single_write_lost,
              "write_single_record result");
        if (result == 0) {
            check(r.state.answered > 0, "an accepted answer has bytes");
        }
    };
}

// Parameters: identifier, waits per attempt, attempts, passes.
void run_connect(rig& r, const std::string& identifier, const connection_timing& timing) {
    r.display.set_identifier(identifier);
    r.socket.handshake(true, timing.waits_per_attempt);
    const connect_result result = connect_sequence(r.socket, r.display, r.ui, 34949, timing);
    r.socket.handshake(false, 0);
    note(r.results, "connect", static_cast<int>(result));
    switch (result) {
    case connect_result::connected:
        check(IsLinkUp(r.display) && r.socket.is_connected(), "connected: link up");
        break;
    case connect_result::refused:
    case connect_result::lost:
    case connect_result::cancelled:
        check(!IsLinkUp(r.display) && !r.socket.is_open(), "not connected: link down, closed");
        break;
    case connect_result::cannot_open:
        break;
    case connect_result::bad_identifier:
        // Refused before anything was touched: a link shown up stays as it was.
        check(identifier.size() > identifier_message_size, "only a long identifier is refused");
        break;
    }
    check(result == connect_result::bad_identifier || identifier.size() <= identifier_message_size,
          "an identifier longer than nine bytes is never sent");
    check(r.display.connect_enabled(), "connect button enabled again");
}

// The device the register of the acceptance mode holds, and the rig's identifier.
constexpr const char* register_device = "TEST1";

// to_register: the acceptance mode, where an empty identifier names the register's device.
operation parse_connect(input_reader& in, bool to_register) {
    std::string identifier = in.text();
    if (to_register && identifier.empty()) {
        identifier = register_device;
    }
    connection_timing fast;
    // Two slices of 1 ms: the second is cut to nothing once the first has slept. The register
    // gets ten, so that a pause between pieces ends a wait only when it is long.
    fast.wait_ms = to_register ? 10 : 2;
    fast.slice_ms = 1;
    fast.waits_per_attempt = in.u8() % 3 + 1;
    fast.attempts = in.u8() % 4 + 1;
    fast.passes = in.u8() % 4 + 1;
    fast.settle_ms = 0;
    fast.now = [] { return pretended_now; };
    return [=, identifier = std::move(identifier)](rig& r) { run_connect(r, identifier, fast); };
}

// Parameters: width field, height field, how (bit 0 the logo table's batch_read through a
// current table, bit 1 no current table, bit 2 print flag, bit 3 write instead of read), the
// transfer error dialog's answers.
void run_logo(rig& r, const std::string& width, const std::string& height, std::uint8_t how,
              std::uint8_t choices) {
    headless_logo_view& window = r.logo_view;
    window.set_size_texts(width, height);
    window.set_print_logo((how & 4) != 0);
    t& logo_table = take_table(r, logo_table_number);
    const t shown(1, 1, 1, 1, 192, 24, logo_table_number, static_cast<std::uint8_t>(how & 1));
    r.ctx.current_table = (how & 2) != 0 ? nullptr : &shown;
    // The transfer error dialog answers with the choices given, two bits each ("Пропустить",
    // "Повторить", "Завершить операцию", or closed by its title bar), then is closed.
    int dialogs = 0;
    const auto dialog = [&] {
        const int choice = dialogs < 4 ? (choices >> (2 * dialogs)) & 3 : 3;
        ++dialogs;
        if (choice < 3) {
            apply_error_choice(r.state.buffer, static_cast<error_choice>(choice));
        }
    };
    logo_context ctx{r.ctx,          window,      r.logo_width, r.logo_height,
                     r.receipt_tail, &logo_table, dialog};
    const val_but before = buttons_of(window);
    const logo_end end = (how & 8) != 0 ? write_logo(ctx) : read_logo(ctx);
    note(r.results, (how & 8) != 0 ? "write_logo" : "read_logo", static_cast<int>(end), dialogs);
    check(r.state.buffer.stop_requested == 0, "stop_requested back to 0 after a logo transfer");
    check(!window.stop_enabled(), "Стоп disabled again");
    for (const int key : managed_buttons) {
        // A read may enable "Сохранить" and "Записать в ЭККА" afterwards.
        if (key != 2 && key != write_button) {
            check(window.button_enabled(key) == before.get_state(key), "logo buttons restored");
        }
    }
    const logo_dots& picture = window.picture();
    check(picture.width >= 0 && picture.height >= 0 &&
              static_cast<std::int64_t>(picture.black.size()) ==
                  std::int64_t{picture.width} * picture.height,
          "the picture holds its dots");
    r.ctx.current_table = nullptr;
}

operation parse_logo(input_reader& in) {
    std::string width = in.field();
    std::string height = in.field();
    const std::uint8_t how = in.u8();
    const std::uint8_t choices = in.u8();
    return [=](rig& r) { run_logo(r, width, height, how, choices); };
}

operation parse(input_reader& in, int mode, bool to_register) {
    switch (mode % 6) {
    case 0:
        return parse_read_table(in);
    case 1:
        return parse_read_record(in);
    case 2:
        return parse_write_table(in);
    case 3:
        return parse_write_single_record(in);
    case 4:
        return parse_connect(in, to_register);
    default:
        return parse_logo(in);
    }
}

// The operations of an input: the first by byte 0, then as many as byte 0 says, each by its
// mode byte.
std::vector<operation> parse_operations(input_reader& in, std::uint8_t first, bool to_register) {
    std::vector<operation> operations;
    const int count = 1 + ((first >> 3) & 3);
    for (int k = 0; k < count; ++k) {
        operations.push_back(parse(in, k == 0 ? first & 7 : in.u8() & 7, to_register));
    }
    return operations;
}

// Everything of a run that the user, the register or a later operation could tell apart.
struct outcome {
    std::string results;  // what each operation returned
    std::string messages; // every message and box
    std::string frames;   // every byte string the client wrote
    std::string grid;     // the grid window: cells, fields, counter, progress, buttons
    std::string tables;   // the tables the operations worked on, with their model rows
    std::string transfer; // the transfer buffer, the read cursor, the receive and answer buffers
    std::string logo;     // the logo window and the logo fields
    std::string link;     // the connection display and the socket
};

void put(std::string& s, std::string_view bytes) {
    s += std::to_string(bytes.size());
    s += ':';
    s += bytes;
    s += '\n';
}

void put(std::string& s, std::int64_t value) {
    s += std::to_string(value);
    s += '\n';
}

void put_buttons(std::string& s, const button_panel& panel) {
    for (const int key : managed_buttons) {
        put(s, panel.button_enabled(key));
    }
}

outcome outcome_of(const rig& r, const register_channel& peer) {
    outcome o;
    o.results = r.results;
    o.messages = r.ui.log;
    o.frames = peer.written();

    const string_grid& grid = r.window.grid();
    put(o.grid, grid.column_count());
    put(o.grid, grid.row_count());
    for (int row = 0; row < grid.row_count(); ++row) {
        for (int c = 0; c < grid.column_count(); ++c) {
            put(o.grid, grid.cell(c, row));
        }
    }
    put(o.grid, r.window.start_text());
    put(o.grid, r.window.end_text());
    put(o.grid, r.window.first_text());
    put(o.grid, r.window.record_counter());
    put(o.grid, r.window.progress());
    put(o.grid, r.window.progress_maximum());
    put(o.grid, r.window.top_row());
    put(o.grid, r.window.reset_record_counter());
    put(o.grid, r.window.closed());
    put(o.grid, r.window.stop_enabled());
    put(o.grid, r.window.repaints());
    put_buttons(o.grid, r.window);

    for (const t& table : r.held) {
        put(o.tables, table.get_table_number());
        put(o.tables, table.get_has_data());
        put(o.tables, table.get_interval_start());
        put(o.tables, table.get_interval_end());
        put(o.tables, table.get_first_record());
        for (const auto& [index, row] : table.rows()) {
            put(o.tables, index);
            for (const auto& [column, cell] : row.cells()) {
                put(o.tables, column);
                put(o.tables, cell.text());
            }
        }
    }

    const transfer_state& st = r.state;
    put(o.transfer, {st.buffer.record_text.data(), st.buffer.record_text.size()});
    put(o.transfer, st.buffer.stop_requested);
    put(o.transfer, st.buffer.skip_requested);
    put(o.transfer, st.buffer.repeat_requested);
    put(o.transfer, st.buffer.batch());
    put(o.transfer, st.batch_pending);
    put(o.transfer, st.cursor.remaining);
    put(o.transfer, st.cursor.table);
    put(o.transfer, st.cursor.next_record);
    put(o.transfer, st.cursor.offset);
    put(o.transfer, static_cast<std::int64_t>(st.received));
    put(o.transfer, {st.receive_buffer.data(), st.receive_buffer.size()});
    put(o.transfer, static_cast<std::int64_t>(st.answered));
    put(o.transfer, {st.answer_buffer.data(), st.answer_buffer.size()});

    const headless_logo_view& logo = r.logo_view;
    put(o.logo, logo.picture().width);
    put(o.logo, logo.picture().height);
    put(o.logo,
        {reinterpret_cast<const char*>(logo.picture().black.data()), logo.picture().black.size()});
    put(o.logo, logo.width_text());
    put(o.logo, logo.height_text());
    put(o.logo, logo.progress());
    put(o.logo, logo.progress_maximum());
    put(o.logo, logo.stop_enabled());
    put(o.logo, logo.redraws());
    put(o.logo, logo.repaints());
    put_buttons(o.logo, logo);
    put(o.logo, r.logo_width);
    put(o.logo, r.logo_height);
    put(o.logo, r.receipt_tail);

    put(o.link, static_cast<int>(r.display.socket_lamp()));
    put(o.link, static_cast<int>(r.display.register_lamp()));
    put(o.link, r.display.status_text());
    put(o.link, static_cast<int>(r.display.status_text_colour()));
    put(o.link, r.display.connect_caption());
    put(o.link, r.display.connect_enabled());
    put(o.link, r.display.register_choice_enabled());
    put(o.link, r.display.cancel_tag());
    put(o.link, r.socket.is_open());
    put(o.link, r.socket.is_connected());
    return o;
}

// The register both runs of an input start from: the device the rig names, with the sample
// data or empty, then the records of the input.
std::unique_ptr<sim::register_store> make_register(bool sample,
                                                   const std::vector<sim::record_write>& records) {
    auto store = std::make_unique<sim::register_store>();
    store->add_device(register_device, sample);
    store->write_records(register_device, records);
    return store;
}

// The operations on a fresh rig against a fresh register, every answer whole (plan nullptr)
// or cut by the plan.
outcome run_against_register(const std::vector<operation>& operations, std::uint8_t flags,
                             const std::vector<sim::record_write>& records, cut_plan* plan) {
    const std::unique_ptr<sim::register_store> store = make_register((flags & 1) != 0, records);
    // The rig keeps the transfers' default count of waits.
    auto channel = std::make_unique<register_channel>(*store, register_device, plan,
                                                      (flags & 4) == 0, transfer_waits{}.count);
    const register_channel& peer = *channel;
    rig r(std::move(channel), (flags & 0x40) != 0 ? 3 : 1, 0);
    r.ctx.gather_writes = (flags & 8) != 0;
    for (const operation& op : operations) {
        op(r);
        check_state(r.state);
    }
    return outcome_of(r, peer);
}

// A difference between the two runs: where it starts, in both, then the abort.
void same(const char* what, const std::string& whole, const std::string& pieces) {
    if (whole == pieces) {
        return;
    }
    const auto at = static_cast<std::size_t>(
        std::mismatch(whole.begin(),
                      whole.begin() +
                          static_cast<std::ptrdiff_t>(std::min(whole.size(), pieces.size())),
                      pieces.begin())
            .first -
        whole.begin());
    const std::size_t from = at > 80 ? at - 80 : 0;
    std::fprintf(stderr, "%s: the runs differ from byte %zu on\n  whole:  %s\n  pieces: %s\n", what,
                 at, shown(std::string_view(whole).substr(from, 240)).c_str(),
                 shown(std::string_view(pieces).substr(from, 240)).c_str());
    fail(what);
}

// Splits a record's text at ";" into its fields, as a write record carries them.
std::vector<std::string> fields_of(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t semi = std::min(text.find(';', from), text.size());
        fields.emplace_back(text.substr(from, semi - from));
        from = semi + 1;
    }
    return fields;
}

void check_acceptance(const std::uint8_t* data, std::size_t size) {
    input_reader in(data + 3, size - 3);
    std::vector<sim::record_write> records(data[2] & 0x0Fu);
    for (sim::record_write& w : records) {
        w.table = entry_at(in.u8()).table_number;
        w.record = in.u16();
        w.fields = fields_of(in.text());
    }
    const std::vector<operation> operations = parse_operations(in, data[0], true);
    cut_plan plan(in.rest());

    const outcome whole = run_against_register(operations, data[1], records, nullptr);
    const outcome pieces = run_against_register(operations, data[1], records, &plan);
    same("acceptance: what the operations returned", whole.results, pieces.results);
    same("acceptance: the messages shown", whole.messages, pieces.messages);
    same("acceptance: the frames written", whole.frames, pieces.frames);
    same("acceptance: the grid window", whole.grid, pieces.grid);
    same("acceptance: the tables", whole.tables, pieces.tables);
    same("acceptance: the transfer state", whole.transfer, pieces.transfer);
    same("acceptance: the logo", whole.logo, pieces.logo);
    same("acceptance: the link display", whole.link, pieces.link);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    if ((data[0] & 0x80) != 0) {
        check_acceptance(data, size);
        return 0;
    }
    input_reader in(data + 3, size - 3);
    const std::vector<operation> operations = parse_operations(in, data[0], false);
    const std::string stream = in.rest();

    rig r(std::make_unique<fuzz_channel>(stream, data[1]), (data[1] & 0x40) != 0 ? 2 : 1, data[2]);
    for (const operation& op : operations) {
        op(r);
        check_state(r.state);
    }
    // The handshake judgement on its own, over the stream's bytes.
    const std::string_view answer(stream);
    check(is_ready_answer(answer) == (answer.substr(0, answer.find('\0')) == "Ready"),
          "is_ready_answer");
    return 0;
}
