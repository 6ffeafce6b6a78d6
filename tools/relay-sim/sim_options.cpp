/*
 * Turns the program's arguments into a command_line and renders the usage text.
 * parse_command_line() registers the options with CLI11, lets it sort the words, and then checks
 * numbers and identifiers itself, so that errors reach the caller as std::invalid_argument in one
 * style. Switches are written straight into the result during the parse, while options with a
 * value are kept as text and converted afterwards. The usage table is separate from the
 * registration, so an option that is added or renamed has to be changed in both.
 */
#include "relay-sim/sim_options.h"

#include "base/help_text.h"
#include "base/nearest_word.h"
#include "text/cp1251.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace kaltrix::sim {

namespace {

// Accepts a decimal number that fills the whole text and lies between min and max, both included.
// The option's name serves only the message.
int parse_int(const std::string& option, const std::string& text, int min, int max) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no blanks, takes no plus sign, stops at the first character that does not
    // fit and reports overflow through ec. So "30s" fails on ptr, "4294967296" fails on ec where
    // int has 32 bits, and "-1" converts but fails against a min of 0.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
        value > max) {
        throw std::invalid_argument(option + ": expected a number from " + std::to_string(min) +
                                    " to " + std::to_string(max) + ", got \"" + text + "\"");
    }
    return value;
}

// A line of the usage: an option and what it does, or (no option) a heading.
struct usage_entry {
    // Null marks a heading, which usage_text() prints without an option column.
    const char* option;
    const char* text;
};

// Entries are printed in this order, so one placed after the heading reads as a fault mode.
constexpr usage_entry usage_entries[] = {
    {"--listen ADDR:PORT", "IPv4 address and port to listen on (default 127.0.0.1:34949; port 0 "
                           "takes a free port); the port is printed on the first line of stdout"},
    {"--device ID",
     "a register the server knows (repeatable; UTF-8, at most 9 bytes in code page 1251)"},
    {"--state DIR", "keep the registers' tables in DIR/<device>/<table>.txt"},
    {"--profile ID=DIR", "a register started from the profile folder DIR (as kaltrix-cli "
                         "profile-read saves it; repeatable)"},
    {"--save-profiles DIR",
     "when the server stops, save every register as the profile folder DIR/<ID>"},
    {"--sample", "fill the registers with a small sample data set"},
    {"--max-connections N", "clients served at once (default 4096); more wait to be taken"},
    {"--idle-timeout S", "close a client that sends nothing for S seconds (default 30; 0: never)"},
    {"--verbose", "one line per connection and per request on stderr"},
    {"--trace FILE", "append every connection event, and the bytes of every read and send, to "
                     "FILE, one line each (as kaltrix-cli)"},
    {nullptr, "fault modes, for every device (or only those named by --faulty):"},
    {"--faulty ID", "the fault modes apply to device ID only (repeatable)"},
    {"--silent", "never answer, neither the identifier nor frames"},
    {"--refuse", "answer \"Unknown\" to every identifier"},
    {"--ready-crlf", "answer \"Ready\" followed by CR LF"},
    {"--ready-split", "send \"Ready\" in two pieces, 3 and 2 bytes, with a pause"},
    {"--ready-bytes", "send \"Ready\" a byte at a time, with pauses"},
    {"--split N", "send every answer in N pieces with a pause between"},
    {"--split-bytes", "send every answer a byte at a time, with pauses"},
    {"--split-records", "send every answer a record at a time: its header, each record with its "
                        "end mark, then its end byte"},
    {"--split-pause MS", "the pause between the pieces of an answer or of \"Ready\" (default 200)"},
    {"--delay MS", "wait MS before every answer"},
    {"--close-after N", "close the connection once N frames were answered"},
    {"--wrong-length", "answers with a length field one too high"},
    {"--no-end-mark", "the last record of a read answer without its end mark"},
    {"--oversized-record", "the first record of a read answer padded to 600 bytes"},
    {"--garbage", "answer every frame with noise bytes"},
    {"--silent-after-ready", "answer \"Ready\", then no frame"},
    {"--garbage-ready", "answer the identifier with noise bytes instead of \"Ready\""},
    {"--max-length", "answers with the length field 16383, the largest it holds"},
    {"--close-mid-answer N",
     "send N answers whole (\"Ready\" the first), then half of the next, and close the connection"},
    {"--cut-fields N", "store every field of a write cut to N bytes, answering it as stored"},
    {"--renumber N", "read answers' records numbered N further on (another request's numbers)"},
    {"--bare-ok", "answer writes with the two bytes \"OK\", no frame"},
    {"--counted-garbage",
     "answer every frame with 00 07 00 FF FE FD FC, noise whose length field counts it"},
    {"--drop-while-busy", "drop the requests that arrive while an answer is on its way: a relay "
                          "that serves one request at a time"},
    {"--link-delay MS", "deliver every answer (\"Ready\" too) MS after its request came, answers "
                        "to requests sent together not waiting for each other: a long wire "
                        "(--delay is the register's time)"},
    {"--faults-from N", "the answer faults (silence after \"Ready\", split, delay, length and "
                        "content) from the Nth frame received on (default 1)"},
    {"--refuse-first N", "answer \"Unknown\" to the first N handshakes of a device, then serve it"},
    {"--silent-after N", "stop answering once N frames were answered, the connection left open"},
};

} // namespace

std::string usage_text(std::size_t width) {
    std::string text = "usage: kaltrix-relay-sim [options]\n"
                       "       kaltrix-relay-sim --version\n";
    // Where the descriptions start; they keep at least 30 columns on a narrow terminal.
    constexpr std::size_t column = 24;
    for (const usage_entry& entry : usage_entries) {
        if (entry.option == nullptr) {
            text += wrapped(entry.text, width, 0, 0) + '\n';
            continue;
        }
        std::string line = "  " + std::string(entry.option);
        // The description starts at column 24, or two blanks after a longer option. "  --device
        // ID" has 13 characters and is padded to 24; an option of more than 20 characters would
        // push its description further right.
        line.resize(std::max(line.size() + 2, column), ' ');
        // A width below 54 is raised to 54 here, the 24 columns of the options and 30 for the
        // text. Headings are wrapped to the width as given.
        text +=
            line + wrapped(entry.text, std::max(width, column + 30), column, line.size()) + '\n';
    }
    return text;
}

// Works in stages: register the options, parse, report leftover words, convert the values, check
// the identifiers. The first error ends it with an exception, so a command_line that is returned
// has passed all the checks below. The help and version switches are only recorded for the caller,
// and a bad argument beside them still throws.
command_line parse_command_line(const std::vector<std::string>& args) {
    command_line cl;
    // One hour, the upper limit of the options given in milliseconds.
    constexpr int max_ms = 3600 * 1000;
    CLI::App app{"", "kaltrix-relay-sim"};
    // Called without a name, this removes CLI11's built-in help flag, which would end the parse
    // with an exception of its own. -h and --help are registered below as an ordinary switch
    // instead.
    app.set_help_flag();
    // Unknown words are collected instead of ending the parse, so that the code after it can look
    // for a similar name.
    app.allow_extras();
    std::vector<std::string> names; // for the nearest to an unknown one
    // Binds a switch to a bool inside cl, which CLI11 sets while parsing. Without
    // disable_flag_override() a form such as --silent=false would be accepted; with it the parse
    // throws, and the handler below rewords the message.
    const auto flag = [&](const std::string& name, bool& target) {
        app.add_flag(name, target)->disable_flag_override();
        names.push_back(name);
    };
    // The value as given; checked below, in the words of the rest of the program.
    std::vector<std::pair<std::string, CLI::Option*>> values;
    // Registers an option without a target variable and keeps the pointer, so that its text can be
    // read later. The options belong to app, so these pointers are good only while app lives. When
    // an option is repeated the last value counts, where CLI11 would otherwise raise an error.
    const auto value = [&](const std::string& name) {
        values.emplace_back(
            name, app.add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast));
        names.push_back(values.back().first);
    };
    std::vector<std::string> devices;
    std::vector<std::string> faulty;
    // A vector as the target gathers the values of a repeated option in the order given.
    app.add_option("--device", devices);
    app.add_option("--faulty", faulty);
    std::vector<std::string> profiles;
    app.add_option("--profile", profiles);
    names.insert(names.end(), {"--device", "--faulty", "--profile"});
    flag("-h,--help", cl.help);
    // The flag was stored as "-h,--help", which is no use as a suggestion. The search below also
    // cuts two characters off each name, so every entry has to begin with two dashes.
    names.back() = "--help";
    flag("--version", cl.version);
    flag("--sample", cl.sample);
    flag("--verbose", cl.server.verbose);
    flag("--silent", cl.faults.silent);
    flag("--refuse", cl.faults.refuse);
    flag("--ready-crlf", cl.faults.ready_crlf);
    flag("--ready-split", cl.faults.ready_split);
    flag("--ready-bytes", cl.faults.ready_bytes);
    flag("--split-bytes", cl.faults.split_bytes);
    flag("--split-records", cl.faults.split_records);
    flag("--wrong-length", cl.faults.wrong_length);
    flag("--no-end-mark", cl.faults.missing_end_mark);
    flag("--oversized-record", cl.faults.oversized_record);
    flag("--garbage", cl.faults.garbage);
    flag("--silent-after-ready", cl.faults.silent_after_ready);
    flag("--garbage-ready", cl.faults.garbage_ready);
    flag("--max-length", cl.faults.max_length_field);
    flag("--bare-ok", cl.faults.bare_ok);
    flag("--counted-garbage", cl.faults.counted_garbage);
    flag("--drop-while-busy", cl.faults.drop_while_busy);
    // Each name listed here needs its branch in the loop over values below; without one the option
    // would be accepted and have no effect.
    for (const char* name : {"--listen", "--state", "--save-profiles", "--max-connections",
                             "--trace", "--idle-timeout", "--split", "--split-pause", "--delay",
                             "--link-delay", "--close-after", "--close-mid-answer", "--cut-fields",
                             "--faults-from", "--renumber", "--refuse-first", "--silent-after"}) {
        value(name);
    }

    try {
        // CLI11 takes the words last first.
        std::vector<std::string> words(args.rbegin(), args.rend());
        app.parse(words);
    } catch (const CLI::ParseError& e) {
        const std::string what = e.what();
        // CLI11 gives the flag's name without dashes in this message, so they are put back. Both
        // tests here depend on the library's wording, and a message that matches neither is passed
        // on unchanged.
        if (const std::size_t at = what.find(" was given a disallowed flag override");
            at != std::string::npos) {
            throw std::invalid_argument("--" + what.substr(0, at) + ": takes no value");
        }
        if (what.find(" required") != std::string::npos) {
            // The option's name stands before the first colon: a message that begins "--delay: 1
            // required" becomes "--delay: a value is missing".
            throw std::invalid_argument(what.substr(0, what.find(':')) + ": a value is missing");
        }
        throw std::invalid_argument(what);
    }
    // Only the first leftover word is reported, even when there are several.
    if (const std::vector<std::string> rest = app.remaining(); !rest.empty()) {
        const std::string& word = rest.front();
        std::string message = "unknown option \"" + word + "\"";
        // A single dash counts as a plain argument, not as an option.
        if (word.size() > 1 && word.front() == '-') {
            std::vector<std::string_view> bare;
            for (const std::string& name : names) {
                // These views point into names, which must not change while bare is in use.
                bare.push_back(std::string_view(name).substr(2));
            }
            const std::string_view typed =
                std::string_view(word).substr(word.find_first_not_of('-'));
            // A value attached with an equals sign is left out of the comparison: "--dely=5" is
            // looked up as "dely".
            if (const auto near = nearest_word(typed.substr(0, typed.find('=')), bare)) {
                message += "; did you mean \"--" + std::string(*near) + "\"?";
            }
        } else {
            message = "unexpected argument \"" + word + "\"";
        }
        throw std::invalid_argument(message);
    }

    for (const auto& [name, option] : values) {
        // An option that was not given leaves its member of cl at the initial value.
        if (option->count() == 0) {
            continue;
        }
        const std::string text = option->as<std::string>();
        if (name == "--listen") {
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                throw std::invalid_argument("--listen: expected ADDR:PORT, got \"" + text + "\"");
            }
            cl.server.address = text.substr(0, colon);
            cl.server.port = parse_int(name, text.substr(colon + 1), 0, 65535);
        } else if (name == "--state") {
            cl.server.state_dir = text;
        } else if (name == "--save-profiles") {
            cl.save_profiles = text;
        } else if (name == "--max-connections") {
            cl.server.max_connections = parse_int(name, text, 1, 10000);
        } else if (name == "--trace") {
            cl.trace = text;
        } else if (name == "--idle-timeout") {
            cl.server.idle_timeout_s = parse_int(name, text, 0, 24 * 3600);
        } else if (name == "--split") {
            // The range starts at 2 because answer_pieces() treats anything lower as an answer
            // sent whole.
            cl.faults.split_segments = parse_int(name, text, 2, 1600);
        } else if (name == "--split-pause") {
            cl.faults.split_pause_ms = parse_int(name, text, 0, max_ms);
        } else if (name == "--delay") {
            cl.faults.answer_delay_ms = parse_int(name, text, 0, max_ms);
        } else if (name == "--link-delay") {
            cl.faults.link_delay_ms = parse_int(name, text, 0, max_ms);
        } else if (name == "--close-after") {
            cl.faults.close_after_frames = parse_int(name, text, 0, 1000000000);
        } else if (name == "--close-mid-answer") {
            cl.faults.close_mid_answer = parse_int(name, text, 0, 1000000000);
        } else if (name == "--cut-fields") {
            // The range starts at 1 because 0 tells answer_request() to cut nothing.
            cl.faults.cut_fields = parse_int(name, text, 1, 1000000);
        } else if (name == "--renumber") {
            // Negative values shift the numbers back, and 0 leaves them as they are.
            cl.faults.renumber = parse_int(name, text, -1000000, 1000000);
        } else if (name == "--faults-from") {
            cl.faults.faults_from_frame = parse_int(name, text, 1, 1000000000);
        } else if (name == "--refuse-first") {
            cl.faults.refuse_first = parse_int(name, text, 0, 1000000000);
        } else if (name == "--silent-after") {
            cl.faults.silent_after_frames = parse_int(name, text, 0, 1000000000);
        }
    }
    for (const std::string& given : devices) {
        // Converted before the check because the limit of 9 counts bytes in code page 1251:
        // "Каса0001" takes 8 there but 12 in UTF-8. The message quotes the text as it was typed.
        std::string id = utf8_to_cp1251(given);
        if (!valid_device_id(id)) {
            throw std::invalid_argument("--device: \"" + given +
                                        "\" cannot be an identifier (1 to 9 bytes in code "
                                        "page 1251, no \"/\" or \"\\\", not \".\" or \"..\")");
        }
        cl.devices.push_back(std::move(id));
    }
    for (const std::string& given : profiles) {
        // The first equals sign separates, so the folder's name may contain more of them:
        // "A1=data=old" means the register A1 and the folder "data=old".
        const std::size_t equals = given.find('=');
        std::string id = utf8_to_cp1251(given.substr(0, std::min(equals, given.size())));
        // The second test catches an empty folder name, as in "A1=".
        if (equals == std::string::npos || equals + 1 == given.size() || !valid_device_id(id)) {
            throw std::invalid_argument("--profile: expected ID=DIR with an identifier of 1 to 9 "
                                        "bytes in code page 1251, got \"" +
                                        given + "\"");
        }
        cl.profiles.emplace_back(std::move(id), given.substr(equals + 1));
    }
    // These identifiers are not compared with those of --device or --profile, so a name that fits
    // no register passes here.
    for (const std::string& given : faulty) {
        std::string id = utf8_to_cp1251(given);
        if (!valid_device_id(id)) {
            throw std::invalid_argument("--faulty: \"" + given + "\" cannot be an identifier");
        }
        cl.faulty.push_back(std::move(id));
    }
    return cl;
}

} // namespace kaltrix::sim
