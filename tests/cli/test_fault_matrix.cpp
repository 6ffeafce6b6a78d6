// The fault matrix: each operation of the command line (the connect phase of a command, read,
// write, logo-read, logo-write) against each fault of the register simulator, the commands run
// in this process with short waits. Each cell asserts what the user is told on stderr, the exit
// status, that a failed read left its output file as it was, and what the register holds after
// a failed write: every record the register confirmed holds its new text, every record never
// sent its old one, and a record sent without a confirmation one or the other, never a mix.
//
// Where the fault strikes: the connect row faults the handshake and runs `read`; the other
// rows fault the answers from one frame on, so that part of the operation has gone through:
//   read        the second of its batch requests
//   write       the second of its records
//   logo-read   the second of its logo requests (after the receipt parameters and one request)
//   logo-write  the second logo record (after the receipt parameters read and written, and
//               the first logo record)
// The closing faults close right before that frame's answer ("closed after N frames") or in
// the middle of it ("closed mid-answer").
//
// Not applicable, so not in the table: at connect, the faults of frame answers (wrong length,
// no end mark, oversized record, a length of 16383, renumbered, counted garbage, bare OK);
// past connect, "refused" (a refusal answers the identifier, as the connect row shows); for
// write and logo-write, the faults of read answers' records (no end mark, oversized record,
// renumbered), as their frames are all writes; for the reads, a bare OK, which answers writes.
// The trickle is left out of the logo rows, whose ten tries of a record would each pick up
// bytes of the answer still dripping from the try before.
#include "plain_files.h"
#include "sim_fixture.h"
#include "temp_dir.h"

#include "cli/cli.h"
#include "gui/picture/qt_picture.h"
#include "relay-sim/fault_settings.h"
#include "text/cp1251.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;
using test::read_plain;
using test::write_plain;

enum class operation { connect, read, write, logo_read, logo_write };

enum class fault {
    silent,       // nothing sent after accepting the connection, or after "Ready"
    refused,      // "Unknown" to the identifier
    closed_after, // the connection closed once N frames were answered
    pieces,       // every answer in 16 pieces ("Ready" a byte a piece)
    trickle,      // every answer a byte at a time, 200 ms apart: never whole within its time
    wrong_length, // a length field one too high
    no_end_mark,  // the last record of a read answer without its end mark
    oversized,    // the first record of a read answer padded to 600 bytes
    garbage,      // noise bytes for an answer
    length_16383, // the real answer with its length field 16383
    closed_mid,   // part of an answer, then the connection closed
    renumbered,   // a read answer's records numbered one record late: another request's
    counted,      // seven noise bytes whose length field counts them
    bare_ok,      // a write answered with the two bytes "OK", no frame
};

const char* name_of(operation op) {
    switch (op) {
    case operation::connect:
        return "connect";
    case operation::read:
        return "read";
    case operation::write:
        return "write";
    case operation::logo_read:
        return "logo_read";
    case operation::logo_write:
        return "logo_write";
    }
    return "?";
}

const char* name_of(fault f) {
    switch (f) {
    case fault::silent:
        return "silent";
    case fault::refused:
        return "refused";
    case fault::closed_after:
        return "closed_after_N_frames";
    case fault::pieces:
        return "pieces";
    case fault::trickle:
        return "trickle";
    case fault::wrong_length:
        return "wrong_length";
    case fault::no_end_mark:
        return "no_end_mark";
    case fault::oversized:
        return "oversized_record";
    case fault::garbage:
        return "garbage";
    case fault::length_16383:
        return "length_16383";
    case fault::closed_mid:
        return "closed_mid_answer";
    case fault::renumbered:
        return "renumbered";
    case fault::counted:
        return "counted_garbage";
    case fault::bare_ok:
        return "bare_ok";
    }
    return "?";
}

// The frame from which the answers of an operation are faulted (see the top of the file).
int fault_frame(operation op) {
    switch (op) {
    case operation::connect:
        return 1;
    case operation::read:
    case operation::write:
        return 2;
    case operation::logo_read:
        return 3;
    case operation::logo_write:
        return 4;
    }
    return 1;
}

// A pause between the pieces of a split answer that keeps the bytes in segments of their own.
constexpr int byte_pause_ms = 1;
// Far longer than an answer's whole time under the short waits (4 x 60 ms).
constexpr int trickle_pause_ms = 200;

sim::fault_settings faults_of(operation op, fault f) {
    sim::fault_settings s;
    if (op == operation::connect) {
        switch (f) {
        case fault::silent:
            s.silent = true;
            break;
        case fault::refused:
            s.refuse = true;
            break;
        case fault::closed_after:
            s.close_after_frames = 0;
            break;
        case fault::pieces:
            s.ready_bytes = true;
            s.split_pause_ms = byte_pause_ms;
            break;
        case fault::garbage:
            s.garbage_ready = true;
            break;
        case fault::closed_mid:
            s.close_mid_answer = 0;
            break;
        default:
            ADD_FAILURE() << "no handshake form of " << name_of(f);
        }
        return s;
    }
    const int frame = fault_frame(op);
    s.faults_from_frame = frame;
    switch (f) {
    case fault::silent:
        s.silent_after_ready = true;
        break;
    case fault::closed_after:
        s.close_after_frames = frame - 1;
        break;
    case fault::pieces:
        s.split_segments = 16;
        s.split_pause_ms = byte_pause_ms;
        break;
    case fault::trickle:
        s.split_bytes = true;
        s.split_pause_ms = trickle_pause_ms;
        break;
    case fault::renumbered:
        s.renumber = 1;
        break;
    case fault::counted:
        s.counted_garbage = true;
        break;
    case fault::bare_ok:
        s.bare_ok = true;
        break;
    case fault::wrong_length:
        s.wrong_length = true;
        break;
    case fault::no_end_mark:
        s.missing_end_mark = true;
        break;
    case fault::oversized:
        s.oversized_record = true;
        break;
    case fault::garbage:
        s.garbage = true;
        break;
    case fault::length_16383:
        s.max_length_field = true;
        break;
    case fault::closed_mid:
        s.close_mid_answer = frame; // "Ready" and the frames before it go whole
        break;
    case fault::refused:
        ADD_FAILURE() << "no frame form of a refusal";
    }
    return s;
}

// The waits of the command, short: a silent register costs a fraction of a second.
cli::timings short_waits() {
    cli::timings t;
    t.connect.wait_ms = 60;
    t.connect.slice_ms = 10;
    t.connect.waits_per_attempt = 2;
    t.connect.attempts = 2;
    t.connect.passes = 2;
    t.connect.settle_ms = 0;
    t.transfer.read_wait_ms = 60;
    t.transfer.write_wait_ms = 60;
    t.transfer.count = 4;
    t.transfer.slice_ms = 10;
    return t;
}

// What the user is told, line by line (UTF-8).
const std::string not_found = "Сервер не нашел регистратор с искомым ID_DEV!";
const std::string lost = "Ошибка! Потеряно соединение TCP/IP!";
const std::string read_failed = "Ошибка данных!";
const std::string mismatch =
    "Сбой при получении или обработке информации. Длина возвращаемых не соответствует!";
const std::string no_answer =
    "Сбой при получении или обработке информации.Длина возвращаемых данных 0!";
const std::string unusable = "Сбой при получении или обработке информации.";
const std::string logo_not_read = "Ошибка чтения логотипа! Чтение остановлено.";
const std::string logo_read_done = "Успешно!";

std::string unconfirmed(int record) {
    return "record " + std::to_string(record) + " was not confirmed by the register";
}
std::string register_silent(int confirmed, int total) {
    return "ЭККА не отвечает! Подтверждено записей: " + std::to_string(confirmed) + " из " +
           std::to_string(total) + ".";
}
std::string confirmed_count(int confirmed, int total) {
    return "Подтверждено записей: " + std::to_string(confirmed) + " из " + std::to_string(total) +
           ".";
}
std::string logo_written(int written, int total);
// A logo record the register did not answer: the one message names the records written.
std::string logo_not_written(int written, int total) {
    return "Ошибка записи логотипа! " + logo_written(written, total);
}
std::string logo_written(int written, int total) {
    return "Записано записей логотипа: " + std::to_string(written) + " из " +
           std::to_string(total) + ".";
}

std::vector<std::string> times(int n, const std::vector<std::string>& lines) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i) {
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The records a cell looks at, by the state each must be in afterwards:
//   'N' the new text (confirmed by the register), 'O' the old text (never sent),
//   'U' the old or the new text (sent, not confirmed; a table write names it as such),
//   'u' the old or the new text (perhaps sent before the closing was seen; named if it was).
// write: goods records 1 ... 6 (the file holds 1 ... 5); logo-write: the receipt parameters,
// then logo records 1 ... 7 (the picture takes 1 ... 6).
struct cell {
    operation op;
    fault f;
    std::vector<std::string> told; // every line of stderr, in order
    int status;
    std::string records{}; // write and logo-write: their states
};

// A read that fails leaves its file as it was; a connect that fails sends nothing.
bool read_kind(operation op) {
    return op == operation::connect || op == operation::read || op == operation::logo_read;
}

constexpr int write_records = 5;
constexpr int read_records = 20;
constexpr int logo_width = 96;
constexpr int logo_height = 12;
constexpr int logo_records = logo_width * logo_height / 192;

// clang-format off
const std::vector<cell> cells{
    // The connect phase, under `read`.
    {operation::connect, fault::silent, {not_found}, 1},
    {operation::connect, fault::refused, {not_found}, 1},
    {operation::connect, fault::closed_after, {lost, read_failed}, 1},
    {operation::connect, fault::pieces, {}, 0},
    {operation::connect, fault::garbage, {not_found}, 1},
    {operation::connect, fault::closed_mid, {not_found}, 1},

    {operation::read, fault::silent, {no_answer, read_failed}, 1},
    {operation::read, fault::closed_after, {lost, read_failed}, 1},
    {operation::read, fault::pieces, {}, 0},
    // The answer's bytes keep coming, but not within its time.
    {operation::read, fault::trickle, {mismatch, no_answer, read_failed}, 1},
    // Numbered for no request this connection made: a failed attempt, the file untouched.
    {operation::read, fault::renumbered, {mismatch, no_answer, read_failed}, 1},
    {operation::read, fault::counted, {unusable, read_failed}, 1},
    {operation::read, fault::wrong_length, {mismatch, no_answer, read_failed}, 1},
    {operation::read, fault::no_end_mark, {unusable, read_failed}, 1},
    {operation::read, fault::oversized, {unusable, read_failed}, 1},
    {operation::read, fault::garbage, {mismatch, no_answer, read_failed}, 1},
    {operation::read, fault::length_16383, {mismatch, no_answer, read_failed}, 1},
    {operation::read, fault::closed_mid, {lost, read_failed}, 1},

    {operation::write, fault::silent,
     {unconfirmed(2), unconfirmed(3), unconfirmed(4), register_silent(1, write_records)}, 1,
     "NUUUOO"},
    {operation::write, fault::closed_after,
     {lost, unconfirmed(2), confirmed_count(1, write_records)}, 1, "NuOOOO"},
    {operation::write, fault::pieces, {}, 0, "NNNNNO"},
    // Only a frame confirms: bytes that merely count themselves, a bare "OK", or an answer
    // still coming when its time is up confirm nothing.
    {operation::write, fault::trickle,
     {unconfirmed(2), unconfirmed(3), unconfirmed(4), register_silent(1, write_records)}, 1,
     "NUUUOO"},
    {operation::write, fault::counted,
     {unconfirmed(2), unconfirmed(3), unconfirmed(4), register_silent(1, write_records)}, 1,
     "NUUUOO"},
    {operation::write, fault::bare_ok,
     {unconfirmed(2), unconfirmed(3), unconfirmed(4), register_silent(1, write_records)}, 1,
     "NUUUOO"},
    {operation::write, fault::wrong_length,
     {unconfirmed(2), unconfirmed(3), unconfirmed(4), register_silent(1, write_records)}, 1,
     "NUUUOO"},
    {operation::write, fault::garbage,
     {unconfirmed(2), unconfirmed(3), unconfirmed(4), register_silent(1, write_records)}, 1,
     "NUUUOO"},
    {operation::write, fault::length_16383,
     {unconfirmed(2), unconfirmed(3), unconfirmed(4), register_silent(1, write_records)}, 1,
     "NUUUOO"},
    {operation::write, fault::closed_mid,
     {lost, unconfirmed(2), confirmed_count(1, write_records)}, 1, "NUOOOO"},

    // Each logo record gets ten tries, each a request of its own.
    {operation::logo_read, fault::silent, times(10, {no_answer}) + std::vector{logo_not_read}, 1},
    {operation::logo_read, fault::closed_after, {lost, logo_not_read}, 1},
    {operation::logo_read, fault::pieces, {logo_read_done}, 0},
    {operation::logo_read, fault::renumbered,
     times(10, {mismatch, no_answer}) + std::vector{logo_not_read}, 1},
    {operation::logo_read, fault::wrong_length,
     times(10, {mismatch, no_answer}) + std::vector{logo_not_read}, 1},
    // Records 4, 5 and 6 each come last in an answer, without their end mark, and whole at the
    // head of the next try's answer.
    {operation::logo_read, fault::no_end_mark, times(3, {unusable}) + std::vector{logo_read_done},
     0},
    {operation::logo_read, fault::oversized, times(10, {unusable}) + std::vector{logo_not_read},
     1},
    {operation::logo_read, fault::garbage,
     times(10, {mismatch, no_answer}) + std::vector{logo_not_read}, 1},
    {operation::logo_read, fault::length_16383,
     times(10, {mismatch, no_answer}) + std::vector{logo_not_read}, 1},
    {operation::logo_read, fault::closed_mid, {lost, logo_not_read}, 1},

    {operation::logo_write, fault::silent, {logo_not_written(1, logo_records)}, 1, "NNUOOOOO"},
    {operation::logo_write, fault::closed_after, {lost, logo_written(1, logo_records)}, 1,
     "NNuOOOOO"},
    {operation::logo_write, fault::pieces, {}, 0, "NNNNNNNO"},
    // The one-record write takes any answer: what begins no frame is taken at once.
    {operation::logo_write, fault::counted, {}, 0, "NNNNNNNO"},
    {operation::logo_write, fault::bare_ok, {}, 0, "NNNNNNNO"},
    {operation::logo_write, fault::wrong_length, {logo_not_written(1, logo_records)}, 1, "NNUOOOOO"},
    {operation::logo_write, fault::garbage, {}, 0, "NNNNNNNO"},
    {operation::logo_write, fault::length_16383, {logo_not_written(1, logo_records)}, 1, "NNUOOOOO"},
    {operation::logo_write, fault::closed_mid, {lost, logo_written(1, logo_records)}, 1,
     "NNUOOOOO"},
};
// clang-format on

// The fields of a record text "f1;f2;...;".
std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t semi = text.find(';'); semi != std::string::npos;
         semi = text.find(';', from)) {
        fields.push_back(text.substr(from, semi - from));
        from = semi + 1;
    }
    return fields;
}

// The goods records of the register before the cell, and the ones a write brings.
std::vector<std::string> old_goods(int k) {
    const std::string n = std::to_string(k);
    return fields_of(std::to_string(100 + k) + ";" + cp("Старий товар №") + n + ";" + n +
                     ".10;1.000;1;1;1;0;0;482000000" + n + ";");
}
std::vector<std::string> new_goods(int k) {
    const std::string n = std::to_string(k);
    return fields_of(std::to_string(200 + k) + ";" + cp("Новий «товар» №") + n + ";" + n +
                     ".75;2.500;2;3;2;1;1;482999999" + n + ";");
}

// A table text file line: each field followed by ";", the line ended by CR LF.
std::string file_line(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) {
        line += field + ";";
    }
    return line + "\r\n";
}

// The receipt parameters: print flag, width, height and the rest.
std::vector<std::string> receipt(const char* print) {
    return fields_of(std::string(print) + ";" + std::to_string(logo_width) + ";" +
                     std::to_string(logo_height) + ";0;1;1;0;0;0;1;50;2;");
}

// The old logo's 24 byte values of a record, as decimal texts.
std::vector<std::string> old_logo_record(int k) {
    std::vector<std::string> values;
    for (int b = 0; b < 24; ++b) {
        values.push_back(std::to_string((k * 53 + b * 29 + 7) % 256));
    }
    return values;
}

// The picture a logo-write sends: black where (x / 8 + y) is a multiple of 3.
bool new_logo_black(int x, int y) {
    return (x / 8 + y) % 3 == 0;
}

std::vector<std::string> new_logo_record(int k) {
    std::vector<std::string> values;
    for (int b = 0; b < 24; ++b) {
        int value = 0;
        for (int i = 0; i < 8; ++i) {
            const int n = 192 * (k - 1) + 8 * b + i;
            const bool black =
                n < logo_width * logo_height && new_logo_black(n % logo_width, n / logo_width);
            value |= (black ? 1 : 0) << (7 - i);
        }
        values.push_back(std::to_string(value));
    }
    return values;
}

std::string new_logo_bmp() {
    QImage picture(logo_width, logo_height, QImage::Format_RGB32);
    for (int y = 0; y < logo_height; ++y) {
        for (int x = 0; x < logo_width; ++x) {
            picture.setPixel(x, y, new_logo_black(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&out, "BMP"));
    return bytes.toStdString();
}

// Lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One line of the matrix as the run came out: the messages (a run of the same one or two
// counted), the exit status, what became of the file or the register.
std::string matrix_line(const cell& c, const std::vector<std::string>& told, int status,
                        const std::string& outcome) {
    std::string messages;
    for (std::size_t i = 0; i < told.size();) {
        std::size_t unit = 1;
        std::size_t repeats = 1;
        for (std::size_t size = 1; size <= 2; ++size) {
            std::size_t n = 1;
            while (i + (n + 1) * size <= told.size() &&
                   std::equal(told.begin() + static_cast<std::ptrdiff_t>(i),
                              told.begin() + static_cast<std::ptrdiff_t>(i + size),
                              told.begin() + static_cast<std::ptrdiff_t>(i + n * size))) {
                ++n;
            }
            if (n > 1 && n * size > unit * repeats) {
                unit = size;
                repeats = n;
            }
        }
        std::string part;
        for (std::size_t k = i; k < i + unit; ++k) {
            part += (k == i ? "" : " / ") + told[k];
        }
        if (repeats > 1) {
            part = std::to_string(repeats) + " x (" + part + ")";
        }
        messages += (messages.empty() ? "" : " / ") + part;
        i += unit * repeats;
    }
    return std::string("| ") + name_of(c.op) + " | " + name_of(c.f) + " | " +
           (messages.empty() ? "(nothing)" : messages) + " | " + std::to_string(status) + " | " +
           outcome + " |";
}

class fault_matrix : public ::testing::TestWithParam<cell> {
protected:
    test::sim_fixture sim;
    test::temp_dir dir;

    // The command with the simulator's address, device and port in front, in this process.
    int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
        std::vector<std::string> all{"--server",   sim.host(), "--dev",
                                     sim.device(), "--port",   std::to_string(sim.port())};
        all.insert(all.end(), args.begin(), args.end());
        std::ostringstream out_stream;
        std::ostringstream err_stream;
        const int status = cli::run(all, out_stream, err_stream, short_waits());
        out = out_stream.str();
        err = err_stream.str();
        return status;
    }

    // A register record's state letter against its old and new fields: what it holds.
    std::string state_of(int table, int record, const std::vector<std::string>& old_fields,
                         const std::vector<std::string>& new_fields) {
        const std::vector<std::string> held = sim.read_record(sim.device(), table, record);
        return held == new_fields ? "new" : held == old_fields ? "old" : "garbled";
    }
};

TEST_P(fault_matrix, cell) {
    const cell& c = GetParam();
    const std::string& device = sim.device();
    const fs::path kept = dir.path() / "kept.out";
    const std::string kept_bytes = "old;\r\n";
    write_plain(kept, kept_bytes);

    // The register before: goods with their old texts, the receipt parameters of a 96 x 12
    // logo (not printed) and the old logo.
    for (int k = 1; k <= read_records + 1; ++k) {
        sim.write_record(device, 0, k, old_goods(k));
    }
    sim.write_record(device, 5, 1, receipt("0"));
    for (int k = 1; k <= logo_records + 1; ++k) {
        sim.write_record(device, 136, k, old_logo_record(k));
    }

    std::vector<std::string> args;
    switch (c.op) {
    case operation::connect:
    case operation::read:
        args = {"read", "0", "--to", std::to_string(read_records), "--out", kept.string()};
        break;
    case operation::write: {
        std::string file;
        for (int k = 1; k <= write_records; ++k) {
            file += file_line(new_goods(k));
        }
        write_plain(dir.path() / "goods.ART", file);
        args = {"write", "0", "--in", (dir.path() / "goods.ART").string()};
        break;
    }
    case operation::logo_read:
        args = {"logo-read", "--out", kept.string()};
        break;
    case operation::logo_write:
        write_plain(dir.path() / "logo.bmp", new_logo_bmp());
        args = {"logo-write", "--in", (dir.path() / "logo.bmp").string()};
        break;
    }

    sim.set_faults(device, faults_of(c.op, c.f));
    std::string out;
    std::string err;
    const int status = run(args, out, err);
    // What the register took of the requests, as it stands once the command has ended.
    const std::vector<std::string> requests = sim.requests();

    // Every line names the program first; the cells hold what follows it.
    std::vector<std::string> told;
    for (std::string line : lines_of(err)) {
        constexpr std::string_view program = "kaltrix-cli: ";
        EXPECT_TRUE(line.starts_with(program)) << line;
        if (line.starts_with(program)) {
            line.erase(0, program.size());
        }
        told.push_back(line);
    }
    EXPECT_EQ(told, c.told) << err;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, "");

    std::string outcome;
    if (read_kind(c.op)) {
        const std::string now = read_plain(kept);
        if (c.status != 0) {
            EXPECT_EQ(now, kept_bytes) << "a failed read changed its file";
            if (std::find(told.begin(), told.end(), not_found) != told.end()) {
                EXPECT_TRUE(requests.empty()) << "frames went to a register that was not found";
            }
            outcome = now == kept_bytes ? "file unchanged" : "FILE CHANGED";
        } else if (c.op == operation::logo_read) {
            // The old logo, dot for dot, in the file.
            const auto picture = qt_picture().decode(now);
            ASSERT_TRUE(picture.has_value());
            ASSERT_EQ(picture->width, logo_width);
            ASSERT_EQ(picture->height, logo_height);
            int wrong = 0;
            for (int n = 0; n < logo_width * logo_height; ++n) {
                const int value = std::stoi(old_logo_record(n / 192 + 1)[(n % 192) / 8]);
                const bool black = (value >> (7 - n % 8) & 1) != 0;
                wrong +=
                    picture->at(n % logo_width, n / logo_width) != (black ? 0x000000U : 0xFFFFFFU);
            }
            EXPECT_EQ(wrong, 0) << "dots of the logo read wrong";
            outcome = wrong == 0 ? "file = the register's logo" : "FILE WRONG";
        } else {
            std::string expected;
            for (int k = 1; k <= read_records; ++k) {
                expected += file_line(sim.read_record(device, 0, k));
            }
            EXPECT_EQ(now, expected);
            outcome = now == expected ? "file = records 1-20" : "FILE WRONG";
        }
    } else {
        // Goods 1 ... 6, or the receipt parameters and logo records 1 ... 7.
        std::vector<std::string> held;
        if (c.op == operation::write) {
            for (int k = 1; k <= write_records + 1; ++k) {
                held.push_back(state_of(0, k, old_goods(k), new_goods(k)));
            }
        } else {
            held.push_back(state_of(5, 1, receipt("0"), receipt("1")));
            for (int k = 1; k <= logo_records + 1; ++k) {
                held.push_back(state_of(136, k, old_logo_record(k), new_logo_record(k)));
            }
        }
        ASSERT_EQ(held.size(), c.records.size());
        for (std::size_t i = 0; i < held.size(); ++i) {
            const char want = c.records[i];
            const std::string what = c.op == operation::write ? "record " + std::to_string(i + 1)
                                     : i == 0                 ? std::string("receipt parameters")
                                                              : "logo record " + std::to_string(i);
            if (want == 'N') {
                EXPECT_EQ(held[i], "new") << what << ": confirmed";
            } else if (want == 'O') {
                EXPECT_EQ(held[i], "old") << what << ": never sent";
            } else {
                EXPECT_NE(held[i], "garbled") << what << ": neither its old text nor the new";
            }
            outcome += (outcome.empty() ? "" : ", ") + what + " " + held[i];
        }
        if (c.op == operation::write) {
            // Every record sent without a confirmation is named; no other is.
            for (std::size_t i = 0; i < c.records.size(); ++i) {
                const auto record = static_cast<int>(i + 1);
                const bool named =
                    std::find(told.begin(), told.end(), unconfirmed(record)) != told.end();
                if (c.records[i] == 'U') {
                    EXPECT_TRUE(named) << "record " << record << " not named as unconfirmed";
                } else if (c.records[i] != 'u') {
                    EXPECT_FALSE(named) << "record " << record << " named as unconfirmed";
                }
            }
        }
    }
    std::cout << matrix_line(c, told, status, outcome) << std::endl;
}

void PrintTo(const cell& c, std::ostream* os) {
    *os << name_of(c.op) << " under " << name_of(c.f);
}

std::string cell_name(const ::testing::TestParamInfo<cell>& info) {
    return std::string(name_of(info.param.op)) + "_" + name_of(info.param.f);
}

INSTANTIATE_TEST_SUITE_P(matrix, fault_matrix, ::testing::ValuesIn(cells), cell_name);

} // namespace
} // namespace kaltrix
