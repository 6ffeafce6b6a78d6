// Writes the generated seeds of every harness into <folder>/<harness>/, made by the program's
// own code from the simulator's sample data: a Kaltrix.ini as load_settings creates it, the
// table files the save writes, the answers the simulator sends, the requests the client
// sends. Each input is laid out as its harness's comment says.
//
//     build/fuzz/fuzz/seed_corpus fuzz/corpus                      every harness's seeds
//     build/fuzz/fuzz/seed_corpus fuzz/corpus fuzz_peer_answers    one harness's seeds
#include "app/settings.h"
#include "base/files.h"
#include "editor/table_file.h"
#include "link/frame.h"
#include "logo/logo_codec.h"
#include "relay-sim/register_store.h"
#include "relay-sim/sample_data.h"
#include "relay-sim/sim_protocol.h"
#include "tables/catalogue.h"
#include "tables/table.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kaltrix;
using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr const char* device = "SAMPLE";

// The tables the sample data set fills, with the records it gives each.
struct sample_table {
    int number;
    int records;
    const char* name;
};
constexpr sample_table sample_tables[] = {
    {0, 40, "goods"}, {3, 5, "operators"},     {5, 1, "receipt_parameters"},
    {6, 6, "header"}, {9, 5, "payment_types"}, {10, 8, "departments"},
    {136, 4, "logo"},
};

fs::path root;

void write_seed(const std::string& harness, const std::string& name, std::string_view bytes) {
    const fs::path dir = root / harness;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + (dir / name).string());
    }
}

std::string byte(int value) {
    return std::string(1, static_cast<char>(value & 0xFF));
}

std::string u16(int value) {
    return byte(value) + byte(value >> 8);
}

const sim::register_store& sample_store() {
    static sim::register_store store;
    static const bool filled = [] {
        store.add_device(device, true);
        return true;
    }();
    (void)filled;
    return store;
}

std::string read_answer(int table, int first, int count) {
    return sim::build_read_answer(
        sample_store().record_texts(device, table, first, count, sim::max_answer_length - 5), {});
}

int entry_index(int table_number) {
    const auto& entries = catalogue_entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].table_number == table_number) {
            return static_cast<int>(i);
        }
    }
    throw std::runtime_error("no catalogue entry for table " + std::to_string(table_number));
}

// The file load_settings creates in a new folder.
std::string new_settings_file() {
    const fs::path dir = fs::temp_directory_path() / "kaltrix_seed";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    load_settings(dir / settings_file_name);
    fs::current_path(previous);
    const std::optional<std::string> bytes = read_file_bytes(dir / settings_file_name);
    fs::remove_all(dir);
    if (!bytes) {
        throw std::runtime_error("load_settings made no Kaltrix.ini");
    }
    return *bytes;
}

void settings_seeds() {
    // byte 0: the key written, byte 1: the value's length, the value, the file.
    const auto seed = [](const std::string& name, int key, std::string_view value,
                         std::string_view file) {
        write_seed("fuzz_settings", name,
                   byte(key) + byte(static_cast<int>(value.size())) + std::string(value) +
                       std::string(file));
    };
    seed("new_file", 0, "10.0.0.7", new_settings_file());
    seed("demo", 1, "DEMO2", "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=DEMO1\r\n");
    seed("hand_written", 17 + 3, "kept",
         "; Kaltrix settings, edited by hand\r\n\r\n[reports]\r\nArt = RepArt.dat\r\n"
         "Custom=kept\r\n\r\n [ COMMUNICATION ] \r\n; the office relay\r\n"
         "  serverip = \"10.20.30.40\"  \r\nTimeout=5\r\nid_dev='KESTA 77'\r\n\r\n[Extra]\r\n"
         "ServerIP=1.1.1.1\r\n");
    seed("byte_order_mark_lf", 2, "1",
         "\xEF\xBB\xBF[Communication]\nServerIP=relay-01.postal.example.net\nID_DEV=ABC\n"
         "[TypeECR]\nECR=0\n");
    seed("cr_zero_and_bare_key", 1, "K 7",
         "[Communication]\rServerIP\rID_DEV=AB\0CD\r[Communication]\rID_DEV=X"s);
    seed("empty", 0, "127.0.0.1", "");
}

void sim_frames_seeds() {
    // byte 0: the largest piece less one (255: whole), byte 1: the pieces' seed, the stream.
    std::string reads;
    for (const sample_table& s : sample_tables) {
        reads += build_frame(read_request_payload(s.number, 1, s.records - 1));
    }
    write_seed("fuzz_sim_frames", "read_requests", byte(255) + byte(0) + reads);

    std::string writes;
    for (const sim::record_write& w : sim::sample_records()) {
        if (w.table != 3) {
            continue;
        }
        std::string fields;
        for (const std::string& f : w.fields) {
            fields += f + ";";
        }
        const std::string record = write_record_payload(w.table, w.record, fields);
        if (writes.empty()) {
            writes = build_frame(record);
        } else {
            append_write_record(writes, record);
        }
    }
    encode_length(writes.data() + 1, static_cast<int>(writes.size()));
    write_seed("fuzz_sim_frames", "write_records_in_pieces", byte(6) + byte(17) + writes);

    // What the relay's own test sends: noise, a start without length bits, a length of 2, a
    // wrong end byte, then a real frame, byte by byte.
    const std::string junk = std::string("noise\x05\x80") + "\x01\x05\x00"s + "\x01\x82\x80" +
                             "\x01\x8D\x80!R0;1;13;X" + build_frame(read_request_payload(3, 1, 0));
    write_seed("fuzz_sim_frames", "junk_then_a_frame", byte(0) + byte(1) + junk);
}

void sim_requests_seeds() {
    // byte 0: sample data (bit 0), fault (bits 1-3), a write read back (bit 4); the payload.
    for (const sample_table& s : sample_tables) {
        write_seed("fuzz_sim_requests", std::string("read_") + s.name,
                   byte(1) + read_request_payload(s.number, 1, s.records - 1));
    }
    write_seed("fuzz_sim_requests", "read_without_count", byte(1) + "R5;1;;");
    write_seed("fuzz_sim_requests", "read_wrong_length", byte(1 | 1 << 1) + "R3;1;4;");
    write_seed("fuzz_sim_requests", "read_no_end_mark", byte(1 | 2 << 1) + "R10;1;7;");
    write_seed("fuzz_sim_requests", "read_oversized_record", byte(1 | 3 << 1) + "R0;1;9;");
    write_seed("fuzz_sim_requests", "read_garbage", byte(1 | 4 << 1) + "R6;1;5;");
    write_seed("fuzz_sim_requests", "unknown_request", byte(1) + "X");

    std::string goods;
    std::string fields_of_two;
    for (const sim::record_write& w : sim::sample_records()) {
        if (w.table != 0 || w.record > 2) {
            continue;
        }
        std::string fields;
        for (const std::string& f : w.fields) {
            fields += f + ";";
        }
        if (!goods.empty()) {
            goods += record_mark;
            fields_of_two += record_mark;
        }
        goods += write_record_payload(0, w.record, fields);
        fields_of_two += fields;
    }
    write_seed("fuzz_sim_requests", "write_goods", byte(0) + goods);
    // table entry, record (two bytes), fields.
    write_seed("fuzz_sim_requests", "write_goods_read_back",
               byte(0x10) + byte(entry_index(0)) + u16(1) + fields_of_two);
    write_seed("fuzz_sim_requests", "write_operator_read_back",
               byte(0x10) + byte(entry_index(3)) + u16(5) + "7777;Operator;0;");
}

void frame_scan_seeds() {
    // A read answer as the register sends it.
    for (const sample_table& s : sample_tables) {
        write_seed("fuzz_frame_scan", s.name, read_answer(s.number, 1, s.records - 1));
    }
}

void table_file_seeds() {
    // byte 0: columns less one, byte 1: records less one, then the file as a save writes it.
    const catalogue tables;
    for (const sample_table& s : sample_tables) {
        if (s.number == 136) {
            continue; // the logo is kept in picture files
        }
        t table = *tables.find_number(s.number);
        for (int k = 1; k <= s.records; ++k) {
            const auto fields = sample_store().read_record(device, s.number, k);
            t_base row(table.get_column_count());
            for (int c = 0; c < table.get_column_count(); ++c) {
                row.set_cell(c, (*fields)[static_cast<std::size_t>(c)]);
            }
            table.put_row(k - 1, std::move(row));
        }
        write_seed("fuzz_table_file", s.name,
                   byte(table.get_column_count() - 1) + byte(s.records - 1) +
                       format_table_file(table, 1, s.records));
    }
}

void logo_record_seeds() {
    // 2 bytes width, 1 byte height, 8 bytes first dot, then a record's text.
    const auto header = [](int width, int height, std::int64_t first_dot) {
        std::string h = u16(width) + byte(height);
        for (int i = 0; i < 8; ++i) {
            h += byte(static_cast<int>(first_dot >> (8 * i)));
        }
        return h;
    };
    for (const int record : {1, 2, 100}) {
        const std::string answer = read_answer(136, record, 0);
        const std::string text = answer.substr(payload_offset, answer.size() - 6);
        write_seed("fuzz_logo_record", "logo_record_" + std::to_string(record),
                   header(sim::sample_logo_width, sim::sample_logo_height,
                          std::int64_t{record - 1} * logo_dots_per_record) +
                       text);
    }
    const std::string answer = read_answer(5, 1, 0);
    write_seed("fuzz_logo_record", "receipt_parameters",
               header(sim::sample_logo_width, sim::sample_logo_height, 0) +
                   answer.substr(payload_offset, answer.size() - 6));
}

// A chunk of the peer's stream: control byte with the length set into the chunk.
std::string chunk(std::string_view bytes) {
    if (bytes.size() < 64) {
        return byte(0x40 | static_cast<int>(bytes.size())) + std::string(bytes);
    }
    return byte(0xA0 | static_cast<int>(bytes.size() >> 8)) + byte(static_cast<int>(bytes.size())) +
           std::string(bytes);
}

// A chunk handed out as it is: the handshake's answers are no frames.
std::string plain_chunk(std::string_view bytes) {
    return byte(static_cast<int>(bytes.size())) + std::string(bytes);
}

std::string text_field(std::string_view text) {
    return byte(static_cast<int>(text.size())) + std::string(text);
}

void peer_answers_seeds() {
    // byte 0: the operation, byte 1: channel flags, byte 2: "Стоп" (0 never), parameters,
    // then the stream.
    write_seed("fuzz_peer_answers", "connect_ready",
               byte(4) + byte(0) + byte(0) + text_field("TEST1") + byte(1) + byte(1) + byte(1) +
                   plain_chunk("Ready"));
    write_seed("fuzz_peer_answers", "connect_unknown",
               byte(4) + byte(0) + byte(0) + text_field("NOSUCH") + byte(1) + byte(1) + byte(1) +
                   plain_chunk("Unknown") + byte(0xF0));
    for (const sample_table& s : sample_tables) {
        if (s.number == 136) {
            continue;
        }
        // Table, how, start, end, first.
        write_seed("fuzz_peer_answers", std::string("read_") + s.name,
                   byte(0) + byte(0) + byte(0) + byte(entry_index(s.number)) + byte(0) + u16(1) +
                       u16(s.records) + u16(1) + chunk(read_answer(s.number, 1, s.records - 1)));
    }
    // Two operators written one record a frame, each answered "OK".
    std::string write = byte(2) + byte(0) + byte(0) + byte(entry_index(3)) + byte(0) + u16(1) +
                        u16(2) + u16(1) + text_field("") + byte(2);
    for (const std::string_view cell : {"1111", "Admin", "1", "2222", "Clerk", "0"}) {
        write += text_field(cell);
    }
    write += chunk(build_frame("OK")) + chunk(build_frame("OK"));
    write_seed("fuzz_peer_answers", "write_operators", write);
    // The logo read: the receipt parameters, then logo records.
    std::string logo = byte(5) + byte(0) + byte(0) + u16(sim::sample_logo_width) +
                       u16(sim::sample_logo_height) + byte(0) + byte(0) +
                       chunk(read_answer(5, 1, 0));
    for (int first = 1; first <= 4; first += 2) {
        logo += chunk(read_answer(136, first, 1));
    }
    write_seed("fuzz_peer_answers", "logo_read", logo);

    // The acceptance mode: byte 0 with bit 7, flags (bit 0 sample data, bit 2 not open at the
    // start, bit 3 gathered writes), records stored first, the operations, then the plan by
    // which the second run cuts every answer.
    constexpr int acceptance = 0x80;
    constexpr int then_one = 1 << 3;
    constexpr int sample = 1;
    const std::string no_records = byte(0);
    const auto interval = [](int start, int end, int first) {
        return u16(start) + u16(end) + u16(first);
    };
    // Goods 1 ... 40 read by the loop, every answer a byte at a time.
    write_seed("fuzz_peer_answers", "accept_read_goods_bytewise",
               byte(acceptance) + byte(sample) + no_records + byte(entry_index(0)) + byte(0) +
                   interval(1, 40, 1) + byte(0));
    // The same read as the command line makes it, in batches, straight into the table, each
    // next request sent as soon as an answer has come whole.
    write_seed("fuzz_peer_answers", "accept_read_goods_ahead",
               byte(acceptance) + byte(sample) + no_records + byte(entry_index(0)) +
                   byte(1 | 4 | 8 | 16) + interval(1, 40, 1) + byte(0));
    // Connect (the register's device, three waits an attempt), then the read command over the
    // operators: "Ready" and the answer in pieces of 3 and 11 bytes after waits that see nothing.
    write_seed("fuzz_peer_answers", "accept_connect_read_operators",
               byte(acceptance | 4 | then_one) + byte(sample | 4) + no_records + text_field("") +
                   byte(2) + byte(0) + byte(0) + byte(0) + byte(entry_index(3)) + byte(4) +
                   interval(1, 5, 1) + byte(0xC1) + byte(2) + byte(0xC0) + byte(10));
    // An identifier the register does not know: "Unknown" in pieces of two bytes.
    write_seed("fuzz_peer_answers", "accept_connect_unknown",
               byte(acceptance | 4) + byte(sample) + no_records + text_field("NOSUCH") + byte(1) +
                   byte(0) + byte(0) + byte(1));
    // Two operators written, in gathered frames, then read back; acknowledgements cut after
    // 5 and 1 bytes with two waits that see nothing.
    std::string operators =
        byte(entry_index(3)) + byte(1) + interval(1, 2, 1) + text_field("") + byte(2);
    for (const std::string_view cell : {"1111", "Admin", "1", "2222", "Clerk", "0"}) {
        operators += text_field(cell);
    }
    write_seed("fuzz_peer_answers", "accept_write_operators_read_back",
               byte(acceptance | 2 | then_one) + byte(8) + no_records + operators + byte(0) +
                   byte(entry_index(3)) + byte(0) + interval(1, 2, 1) + byte(4) + byte(0xC1) +
                   byte(0));
    // The sample logo, 384 x 96 in 192 records, read in pieces of 128 and 7 bytes.
    write_seed("fuzz_peer_answers", "accept_logo_read",
               byte(acceptance | 5) + byte(sample) + no_records + u16(384) + u16(96) + byte(0) +
                   byte(0) + byte(0x83) + byte(0xC0) + byte(6));
    // A 16 x 24 logo written over the sample one and read back, every answer a byte at a time
    // with up to eight waits that see nothing before it.
    write_seed("fuzz_peer_answers", "accept_logo_write_read_back",
               byte(acceptance | 5 | then_one) + byte(sample) + no_records + u16(16) + u16(24) +
                   byte(8 | 4) + byte(0) + byte(5) + u16(16) + u16(24) + byte(0) + byte(0) +
                   byte(0xC7) + byte(0));
    // The register holds receipt parameters and a logo record of its own; one record written,
    // then records asked for one by one, answers in pieces of 64 bytes.
    const std::string stored = byte(2) + byte(entry_index(5)) + u16(1) +
                               text_field("1;16;24;0;1;2;3") + byte(entry_index(136)) + u16(1) +
                               text_field("255;0;129;7;64;32;16;8;4;2;1;0;255;255;0;0;1;2;3;4;"
                                          "5;6;7;8");
    // Four calls, each a table (an index of the harness's asked tables: 34 is the logo, 3
    // the receipt parameters, 0 the goods), a record, the span to the last record, batch.
    std::string calls = byte(3);
    for (const auto& [which, record, batch] :
         {std::array{34, 1, 0}, std::array{3, 1, 0}, std::array{0, 2, 1}, std::array{0, 3, 1}}) {
        calls += byte(which) + u16(record) + u16(2) + byte(batch);
    }
    write_seed("fuzz_peer_answers", "accept_single_write_and_records",
               byte(acceptance | 3 | then_one) + byte(sample) + stored + u16(3) + u16(2) +
                   text_field("2222;Clerk;0;") + byte(1) + calls + byte(0x3F));
}

} // namespace

int main(int argc, char** argv) {
    struct harness_seeds {
        const char* harness;
        void (*write)();
    };
    constexpr harness_seeds all[] = {
        {"fuzz_settings", settings_seeds},         {"fuzz_sim_frames", sim_frames_seeds},
        {"fuzz_sim_requests", sim_requests_seeds}, {"fuzz_frame_scan", frame_scan_seeds},
        {"fuzz_table_file", table_file_seeds},     {"fuzz_logo_record", logo_record_seeds},
        {"fuzz_peer_answers", peer_answers_seeds},
    };
    if (argc != 2 && argc != 3) {
        std::fputs("usage: seed_corpus FOLDER [HARNESS]   (writes FOLDER/<harness>/<seed>)\n",
                   stderr);
        return 2;
    }
    try {
        root = argv[1];
        bool known = false;
        for (const harness_seeds& h : all) {
            if (argc == 2 || std::strcmp(argv[2], h.harness) == 0) {
                h.write();
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "seed_corpus: no seeds for harness %s\n", argv[2]);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seed_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
