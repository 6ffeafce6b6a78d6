#include "relay-sim/sim_options.h"

#include "text/cp1251.h"

#include <charconv>
#include <stdexcept>

namespace kaltrix::sim {

namespace {

int parse_int(const std::string& option, const std::string& text, int min, int max) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
        value > max) {
        throw std::invalid_argument(option + ": expected a number from " + std::to_string(min) +
                                    " to " + std::to_string(max) + ", got \"" + text + "\"");
    }
    return value;
}

} // namespace

const char* usage_text() {
    return "usage: kaltrix-relay-sim [options]\n"
           "  --listen ADDR:PORT    IPv4 address and port to listen on (default 127.0.0.1:34949;\n"
           "                        port 0 takes a free port); the port is printed on the first\n"
           "                        line of stdout\n"
           "  --device ID           a register the server knows (repeatable; UTF-8, at most 9\n"
           "                        bytes in code page 1251)\n"
           "  --state DIR           keep the registers' tables in DIR/<device>/<table>.txt\n"
           "  --sample              fill the registers with a small sample data set\n"
           "  --max-connections N   clients served at once (default 32); more wait to be taken\n"
           "  --idle-timeout S      close a client that sends nothing for S seconds (default 30;\n"
           "                        0: never)\n"
           "  --verbose             one line per connection and per request on stderr\n"
           "  --trace FILE          append every connection event, and the bytes of every\n"
           "                        read and send, to FILE, one line each (as kaltrix-cli)\n"
           "fault modes, for every device (or only those named by --faulty):\n"
           "  --faulty ID           the fault modes apply to device ID only (repeatable)\n"
           "  --silent              never answer, neither the identifier nor frames\n"
           "  --refuse              answer \"Unknown\" to every identifier\n"
           "  --ready-crlf          answer \"Ready\" followed by CR LF\n"
           "  --ready-split         send \"Ready\" in two pieces, 3 and 2 bytes, with a pause\n"
           "  --ready-bytes         send \"Ready\" a byte at a time, with pauses\n"
           "  --split N             send every answer in N pieces with a pause between\n"
           "  --split-bytes         send every answer a byte at a time, with pauses\n"
           "  --split-records       send every answer a record at a time: its header, each\n"
           "                        record with its end mark, then its end byte\n"
           "  --split-pause MS      the pause between the pieces of an answer or of \"Ready\"\n"
           "                        (default 200)\n"
           "  --delay MS            wait MS before every answer\n"
           "  --close-after N       close the connection once N frames were answered\n"
           "  --wrong-length        answers with a length field one too high\n"
           "  --no-end-mark         the last record of a read answer without its end mark\n"
           "  --oversized-record    the first record of a read answer padded to 600 bytes\n"
           "  --garbage             answer every frame with noise bytes\n"
           "  --silent-after-ready  answer \"Ready\", then no frame\n"
           "  --garbage-ready       answer the identifier with noise bytes instead of \"Ready\"\n"
           "  --max-length          answers with the length field 16383, the largest it holds\n"
           "  --close-mid-answer N  send N answers whole (\"Ready\" the first), then half of the\n"
           "                        next, and close the connection\n"
           "  --faults-from N       the answer faults (silence after \"Ready\", split, delay,\n"
           "                        length and content) from the Nth frame received on\n"
           "                        (default 1)\n"
           "  --refuse-first N      answer \"Unknown\" to the first N handshakes of a device,\n"
           "                        then serve it\n"
           "  --silent-after N      stop answering once N frames were answered, the\n"
           "                        connection left open\n";
}

command_line parse_command_line(const std::vector<std::string>& args) {
    command_line cl;
    constexpr int max_ms = 3600 * 1000;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(arg + ": a value is missing");
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            cl.help = true;
        } else if (arg == "--listen") {
            const std::string& text = value();
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                throw std::invalid_argument("--listen: expected ADDR:PORT, got \"" + text + "\"");
            }
            cl.server.address = text.substr(0, colon);
            cl.server.port = parse_int(arg, text.substr(colon + 1), 0, 65535);
        } else if (arg == "--device") {
            std::string id = utf8_to_cp1251(value());
            if (!valid_device_id(id)) {
                throw std::invalid_argument("--device: \"" + args[i] +
                                            "\" cannot be an identifier (1 to 9 bytes in code "
                                            "page 1251, no \"/\" or \"\\\", not \".\" or \"..\")");
            }
            cl.devices.push_back(std::move(id));
        } else if (arg == "--state") {
            cl.server.state_dir = value();
        } else if (arg == "--sample") {
            cl.sample = true;
        } else if (arg == "--max-connections") {
            cl.server.max_connections = parse_int(arg, value(), 1, 10000);
        } else if (arg == "--trace") {
            cl.trace = value();
        } else if (arg == "--idle-timeout") {
            cl.server.idle_timeout_s = parse_int(arg, value(), 0, 24 * 3600);
        } else if (arg == "--verbose") {
            cl.server.verbose = true;
        } else if (arg == "--silent") {
            cl.faults.silent = true;
        } else if (arg == "--refuse") {
            cl.faults.refuse = true;
        } else if (arg == "--ready-crlf") {
            cl.faults.ready_crlf = true;
        } else if (arg == "--ready-split") {
            cl.faults.ready_split = true;
        } else if (arg == "--ready-bytes") {
            cl.faults.ready_bytes = true;
        } else if (arg == "--split-bytes") {
            cl.faults.split_bytes = true;
        } else if (arg == "--split-records") {
            cl.faults.split_records = true;
        } else if (arg == "--split") {
            cl.faults.split_segments = parse_int(arg, value(), 2, 1600);
        } else if (arg == "--split-pause") {
            cl.faults.split_pause_ms = parse_int(arg, value(), 0, max_ms);
        } else if (arg == "--delay") {
            cl.faults.answer_delay_ms = parse_int(arg, value(), 0, max_ms);
        } else if (arg == "--close-after") {
            cl.faults.close_after_frames = parse_int(arg, value(), 0, 1000000000);
        } else if (arg == "--wrong-length") {
            cl.faults.wrong_length = true;
        } else if (arg == "--no-end-mark") {
            cl.faults.missing_end_mark = true;
        } else if (arg == "--oversized-record") {
            cl.faults.oversized_record = true;
        } else if (arg == "--garbage") {
            cl.faults.garbage = true;
        } else if (arg == "--silent-after-ready") {
            cl.faults.silent_after_ready = true;
        } else if (arg == "--garbage-ready") {
            cl.faults.garbage_ready = true;
        } else if (arg == "--max-length") {
            cl.faults.max_length_field = true;
        } else if (arg == "--close-mid-answer") {
            cl.faults.close_mid_answer = parse_int(arg, value(), 0, 1000000000);
        } else if (arg == "--faults-from") {
            cl.faults.faults_from_frame = parse_int(arg, value(), 1, 1000000000);
        } else if (arg == "--refuse-first") {
            cl.faults.refuse_first = parse_int(arg, value(), 0, 1000000000);
        } else if (arg == "--silent-after") {
            cl.faults.silent_after_frames = parse_int(arg, value(), 0, 1000000000);
        } else if (arg == "--faulty") {
            std::string id = utf8_to_cp1251(value());
            if (!valid_device_id(id)) {
                throw std::invalid_argument("--faulty: \"" + args[i] +
                                            "\" cannot be an identifier");
            }
            cl.faulty.push_back(std::move(id));
        } else {
            throw std::invalid_argument("unknown option \"" + arg + "\"");
        }
    }
    return cl;
}

} // namespace kaltrix::sim
