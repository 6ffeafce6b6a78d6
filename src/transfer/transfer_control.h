#pragma once
// State that every transfer shares: the transfer buffer with its flags, the read cursor, the
// receive buffer and the pending write frame. One instance, in the client state. Also the
// rules all transfers share: the stop request, the reaction to a lost connection and the
// ten-attempts protocol that ends in the transfer error dialog.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

class channel;
class platform;
class grid_view;
class link_display;
class row_marks;
class t;

struct transfer_buffer {
    static constexpr std::size_t record_text_size = 500;
    static constexpr std::size_t batch_area_size = 1500;

    std::array<char, record_text_size> record_text{}; // zero-terminated record text
    std::uint8_t stop_requested = 0;
    std::uint8_t skip_requested = 0;
    std::uint8_t repeat_requested = 0;
    std::array<char, batch_area_size> batch_area{}; // outgoing write frame
    std::size_t batch_length = 0;                   // bytes of batch_area in use

    std::string record() const; // record_text up to its terminator
    std::string_view batch() const { return {batch_area.data(), batch_length}; }

    // Copies text and a terminator into record_text; false (record_text untouched) when
    // they do not fit.
    bool set_record(std::string_view text);
    // batch_area := frame; false (batch_area untouched) when it does not fit.
    bool set_batch(std::string_view frame);
    // Replaces the end byte of the frame in batch_area by 0x80 and adds record and a new end
    // byte; false (batch_area untouched) when the result would not fit or no frame is held.
    bool append_batch(std::string_view record);
};

struct read_cursor {
    std::int32_t remaining = 0;   // records still expected from the held answer; 0: none
    std::int32_t table = 0;       // table of the last request
    std::int32_t next_record = 0; // the number of the held answer's next record
    std::int32_t offset = 0;      // position of the next record in receive_buffer
    // A request sent before the loop asked for it, whose answer is still to come; empty:
    // none (transfer_context::request_ahead).
    std::string request_ahead;
    // The table and first record of requests whose waiting ended without their answer (a
    // stop, the waits run out): an answer numbered for one of them is theirs, late, and is
    // dropped. The oldest are forgotten first.
    struct owed_answer {
        std::int32_t table;
        std::int32_t first;
    };
    std::vector<owed_answer> owed;
    owed_answer ahead{}; // the table and first record of request_ahead
    static constexpr std::size_t owed_limit = 16;
    // With transfer_context::read_ahead above 1: the requests sent beyond the one awaited, in
    // the order sent, whose answers are still to come.
    struct flight {
        std::int32_t table;
        std::int32_t first;
        std::int32_t expected; // records its answer holds
    };
    std::vector<flight> in_flight;
    // A table read's loop runs with transfer_context::read_ahead above 1, and its read-ahead
    // has not given up; other reads (a logo's) go one request at a time.
    bool read_ahead_on = false;
};

struct transfer_state {
    static constexpr std::size_t receive_buffer_size = 3000;
    static constexpr std::size_t answer_buffer_size = 500;

    transfer_buffer buffer;
    read_cursor cursor;
    std::array<char, receive_buffer_size> receive_buffer{};
    std::size_t received = 0; // bytes of the answer held in receive_buffer
    std::array<char, answer_buffer_size> answer_buffer{}; // write answers
    std::size_t answered = 0;                             // bytes held in answer_buffer
    bool batch_pending = false;
};

// How long the transfers wait for an answer: every exchange makes at most `count` waits of
// the given length that end without a byte; a wait that brought bytes of an answer still
// coming in pieces uses none of them. Tests of silent servers shorten the steps.
struct transfer_waits {
    int read_wait_ms = 2000;
    int write_wait_ms = 6000;
    int count = 10;
    // While an answer is awaited the message pump runs at least this often, so that "Стоп"
    // (Ctrl-C on the command line) ends a wait at once instead of after it.
    int slice_ms = 100;
    // Largest bytes taken by one socket read.
    std::size_t read_chunk = 1600;
    std::size_t write_table_chunk = 200;
    std::size_t write_single_chunk = 500;
    // The clock the waits and the answer's deadline are measured by; empty: the steady clock.
    // A test whose channel only pretends to wait gives its own, moved on by its waits.
    std::function<std::chrono::steady_clock::time_point()> now{};
};

// What a transfer works with: the shared state, the socket, the platform, the grid window
// (closed when the connection is lost) and the connection display.
struct transfer_context {
    transfer_state& state;
    channel& socket;
    platform& ui;
    grid_view& window;
    link_display& display;
    transfer_waits waits{};
    // The table the grid window was prepared for (current_table); its batch_read decides how
    // a table read asks for records. nullptr: the table being read.
    const t* current_table = nullptr;
    // "Пакетная обработка" (CheckBox15): set and hidden, so table writes run in batch mode.
    bool batch_write = true;
    // Batch mode only: a table write gathers its records into frames of up to
    // transfer_buffer::batch_area_size bytes, each sent once it is longer than
    // gather_flush_length, the last before the write ends. Off: a frame per record.
    bool gather_writes = false;
    // The model rows a table write sends; the interval's other rows are passed over.
    // nullptr: every row of the interval.
    const std::set<std::int32_t>* only_rows = nullptr;
    // A batched table read sends the request for its next records as soon as an answer has
    // come whole, so that the register answers it while this answer's records are taken (a
    // caller that shows no window: its read costs the register's time, not both sides' added
    // up). A read stopped meanwhile leaves that answer to come, as a stop during a wait does.
    bool request_ahead = false;
    // A batched table read keeps up to this many requests out at once (1 ... 8), each answer
    // matched to its request by the numbers its records carry. Any doubt (an answer numbered
    // otherwise, one that does not come within a wait) drops what is in flight, and the rest
    // of the transfer goes one request at a time, told once through note. 1: one request at a
    // time, with request_ahead as it says.
    int read_ahead = 1;
    // Told what a transfer decided on its own (the read-ahead giving up), for the trace and
    // the command line's --verbose. May be empty.
    std::function<void(const std::string&)> note{};
    // Told the register record number of every record a table write sent without getting an
    // accepted answer, as soon as its waiting has ended. May be empty.
    std::function<void(std::int32_t)> unconfirmed_record{};
    // Where the grid's rows came from (the grid window's); nullptr: not kept (the command
    // line, which writes files it has checked). A read marks the rows it read known and a
    // write refuses rows that are not.
    row_marks* marks = nullptr;
    // A question with "Да" and "Нет" ("Нет" the default); true for "Да". Empty: nothing is
    // asked and the write goes on (the command line, whose options decide beforehand).
    std::function<bool(const std::string&)> ask{};
};

// The most requests a table read keeps out at once (transfer_context::read_ahead).
inline constexpr int read_ahead_limit = 8;

// A gathered write frame goes out once it is longer than this many bytes.
inline constexpr std::size_t gather_flush_length = 1140;

// The record counter's text, as "%05.5i" formats it: at least five digits, zero-filled.
std::string record_counter_text(std::int32_t value);

// What read_record and write_single_record return when "Стоп" was seen while their answer was
// awaited: nothing has been shown, and the caller ends as a stop ends it. The request went
// out, so the register may have taken it.
inline constexpr int transaction_stopped = -2;

// Bytes already waiting before a request can only belong to an earlier one whose waiting
// ended (by a stop, or when its waits ran out): they are dropped, so that they cannot pass for
// this request's answer. Throws link_error on a socket failure and when the peer has closed.
void discard_unread(channel& socket);

// What a read makes of an answer that came whole, by the numbers its records carry: its own
// (take), one an earlier request is still owed (late: dropped, the waiting goes on), or one
// numbered for no request of this connection (wrong: a failed attempt).
enum class answer_verdict { take, late, wrong };

// How one answer is awaited: waits of wait_ms, each socket read taking at most chunk bytes.
// pump_each_wait: the message pump also runs before every wait, as the one-record write does.
// whole_frame: only a frame confirms (start byte, end byte last, the length field matching).
// any_answer: bytes that do not begin a frame are the answer at once (the one-record write),
// and what else has come with them is dropped. judge, when set, rules on every answer that
// came whole.
struct answer_wait {
    int wait_ms;
    std::size_t chunk;
    bool pump_each_wait = false;
    bool whole_frame = false;
    bool any_answer = false;
    // exact: no byte is read beyond the answer's length, so that answers queued behind it
    // (requests in flight) stay for the waits after it.
    bool exact = false;
    std::function<answer_verdict(std::string_view)> judge{};
};

struct received_answer {
    std::size_t length = 0; // the whole answer's bytes at the start of the buffer; 0: none
    bool stopped = false;   // a stop request ended the waiting
};

// Waits for the answer to a request on ctx.socket and gathers it at the start of buffer
// (cleared first) until as many bytes have come as the answer's length field gives. Bytes
// keep being read as long as they come; the waiting ends after ctx.waits.count waits that
// brought nothing, and in any case ctx.waits.count x wait_ms after it began, however the bytes
// trickle. Bytes that can never make such an answer (more than their length field, a length
// field beyond the buffer, not a frame where one is needed, or an answer the judge calls
// wrong) are dropped, on_mismatch runs, gathering starts again, and the drop counts as one of
// the waits; an answer the judge calls late is dropped silently and the waiting goes on; an
// answer still incomplete when the waiting ends also runs on_mismatch. The message pump runs
// at least every ctx.waits.slice_ms, and a stop request seen there ends the waiting at once.
// Throws link_error on a socket failure and when the peer has closed the connection.
received_answer receive_answer(transfer_context& ctx, std::span<char> buffer,
                               const answer_wait& how, const std::function<void()>& on_mismatch);

// A count for the user: lead (UTF-8) + done + " из " + total + ".", in code page 1251.
std::string count_message(const char* lead, std::int64_t done, std::int64_t total);

// "Стоп" and "Завершить операцию": the running transfer ends at its next check.
void request_stop(transfer_buffer& buffer);

// The check at the top of each record of a transfer loop: lets the interface handle pending
// events (a click on "Стоп"), then tells whether a stop was asked for.
bool stop_check(platform& ui, const transfer_buffer& buffer);

// The channel's link_error while a frame was written or an answer awaited: "Ошибка!
// Потеряно соединение TCP/IP!", stop_requested set, connection shown as down, the caller's own
// steps, the grid window closed. The socket stays open.
void handle_connection_loss(transfer_context& ctx, const std::function<void()>& caller_steps = {});

// The transfer error dialog's three buttons.
enum class error_choice { skip, repeat, end_operation };
// Button1Click ("Пропустить"), Button3Click ("Повторить"), Button2Click ("Завершить операцию").
void apply_error_choice(transfer_buffer& buffer, error_choice choice);

enum class attempts_result { success, skipped, ended };

// Runs a single-record transaction until it succeeds, at most ten times; then shows the
// transfer error dialog (show_dialog returns once it is closed, its button having set one
// of the flags, or none when closed by its title bar) and acts on the flags: "Повторить"
// gives ten more attempts, "Пропустить" ends without success (skip_requested cleared),
// anything else ends without success, stop_requested kept as the dialog left it. A failed
// attempt that leaves stop_requested set (a stop during its wait, or a lost connection it
// has reported) ends the protocol at once, without further attempts or the dialog.
attempts_result run_ten_attempts(transfer_buffer& buffer, const std::function<bool()>& transaction,
                                 const std::function<void()>& show_dialog);

} // namespace kaltrix
