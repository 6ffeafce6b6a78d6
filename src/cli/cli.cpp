#include "cli/cli.h"

#include "base/errors.h"
#include "cli/catalogue_commands.h"
#include "cli/fleet.h"
#include "cli/logo_commands.h"
#include "cli/transfer_commands.h"
#include "text/cp1251.h"

#include <algorithm>
#include <charconv>
#include <ostream>

namespace kaltrix::cli {

namespace {

constexpr std::string_view program = "kaltrix-cli";

const command* find_command(std::string_view name) {
    for (const command& entry : commands()) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

bool accepts(const command& entry, std::string_view option) {
    return std::find(entry.options.begin(), entry.options.end(), option) != entry.options.end();
}

bool accepts_flag(const command& entry, std::string_view option) {
    return std::find(entry.flags.begin(), entry.flags.end(), option) != entry.flags.end();
}

bool is_link_option(std::string_view name) {
    return std::find(std::begin(link_option_names), std::end(link_option_names), name) !=
           std::end(link_option_names);
}

// The name of a word "--name" or "--name=value"; empty for any other word.
std::string_view option_name(std::string_view word) {
    if (word.size() < 3 || word.substr(0, 2) != "--") {
        return {};
    }
    return word.substr(2, word.find('=') == std::string_view::npos ? std::string_view::npos
                                                                   : word.find('=') - 2);
}

// Splits the words after the command name into arguments and options.
invocation parse(const command& entry, const std::vector<std::string>& words) {
    invocation call;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            call.arguments.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::string value;
        const std::size_t equals = name.find('=');
        const bool inline_value = equals != std::string::npos;
        if (inline_value) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (accepts_flag(entry, name)) {
            if (inline_value) {
                throw usage_error("option --" + name + " takes no value");
            }
            call.options.insert_or_assign(std::move(name), std::string());
            continue;
        }
        if (!accepts(entry, name)) {
            throw usage_error("unknown option --" + name + " for '" + std::string(entry.name) +
                              "'");
        }
        if (!inline_value) {
            if (i + 1 >= words.size()) {
                throw usage_error("option --" + name + " needs a value");
            }
            value = words[++i];
        }
        call.options.insert_or_assign(std::move(name), std::move(value));
    }
    if (call.arguments.size() < entry.min_arguments) {
        throw usage_error("'" + std::string(entry.name) + "' needs " + std::string(entry.synopsis));
    }
    if (call.arguments.size() > entry.max_arguments) {
        throw usage_error("too many arguments for '" + std::string(entry.name) + "'");
    }
    return call;
}

// The options that may stand before the command name, as a command of their own.
const command& leading_options() {
    static const command entry{
        "",
        "",
        "",
        std::vector<std::string_view>(std::begin(link_option_names), std::end(link_option_names)),
        0,
        0,
        nullptr,
        {"verbose"}};
    return entry;
}

// A command that connects takes the leading options along with its own words.
bool makes_a_link(const command& entry) {
    return accepts(entry, link_option_names[0]);
}

bool is_help(std::string_view word) {
    return word == "--help" || word == "-h";
}

} // namespace

std::string invocation::option(std::string_view name, std::string_view fallback) const {
    auto it = options.find(name);
    return it == options.end() ? std::string(fallback) : it->second;
}

const std::vector<command>& commands() {
    static const std::vector<command> table{
        {"tables", "", "list every table of the catalogue", {}, 0, 0, run_tables},
        {"columns", "TABLE", "list the columns of a register table", {}, 1, 1, run_columns},
        {"read",
         "TABLE",
         "read records N ... M (default all) from register record K (default 1) into the "
         "table's text file FILE (default: standard output)",
         {"server", "dev", "port", "trace", "devices", "jobs", "report", "retries", "from", "to",
          "first", "out", "out-dir", "format", "csv-separator", "csv-encoding"},
         1,
         1,
         run_read,
         {"verbose"},
         prepare_read},
        {"write",
         "TABLE --in FILE",
         "open the table's text file FILE into records N (default 1) ... M (default: as many "
         "as FILE holds) and write them into the register from record K (default 1); FILE "
         "must hold a record for every one. --gather sends the records gathered into frames "
         "of up to 1500 bytes; --changed-only reads the records first and writes only those "
         "that differ",
         {"server", "dev", "port", "trace", "devices", "jobs", "report", "retries", "in", "from",
          "to", "first", "format", "csv-separator"},
         1,
         1,
         run_write,
         {"gather", "changed-only", "verbose"},
         prepare_write},
        {"diff",
         "TABLE --in FILE",
         "read the register's records N (default 1) ... M (default: as many as FILE holds) "
         "from register record K (default 1) and print each that differs from FILE: its "
         "register record number, the file's text and the register's, tab-separated; then "
         "the counts",
         {"server", "dev", "port", "trace", "devices", "jobs", "report", "retries", "in", "from",
          "to", "first", "format", "csv-separator"},
         1,
         1,
         run_diff,
         {"exit-code", "verbose"},
         prepare_diff},
        {"logo-read",
         "",
         "read the user logo into the 1-bit BMP file FILE (default: standard output)",
         {"server", "dev", "port", "trace", "devices", "jobs", "report", "retries", "out",
          "out-dir"},
         0,
         0,
         run_logo_read,
         {"verbose"},
         prepare_logo_read},
        {"logo-write",
         "--in FILE",
         "write the picture file FILE (BMP, PNG, JPEG, GIF, ...) as the user logo: its "
         "top-left X x Y dots (default: the picture's size, at most 384 x 96), a dot printed "
         "where the picture is darker than middle grey (luma 0.299 R + 0.587 G + 0.114 B "
         "below 128 of 255), or by Floyd-Steinberg dithering of that luma with --dither (for "
         "photographs); printed on receipts unless --no-print",
         {"server", "dev", "port", "trace", "devices", "jobs", "report", "retries", "in", "width",
          "height"},
         0,
         0,
         run_logo_write,
         {"no-print", "dither", "verbose"},
         prepare_logo_write},
    };
    return table;
}

namespace {

// The word the usage text shows for an option's value.
std::string_view value_name(std::string_view option) {
    if (option == "from") {
        return "N";
    }
    if (option == "to") {
        return "M";
    }
    if (option == "first") {
        return "K";
    }
    if (option == "in" || option == "out") {
        return "FILE";
    }
    if (option == "out-dir") {
        return "DIR";
    }
    if (option == "width") {
        return "X";
    }
    if (option == "height") {
        return "Y";
    }
    if (option == "format") {
        return "text|csv";
    }
    if (option == "csv-separator") {
        return ",|;|tab";
    }
    if (option == "csv-encoding") {
        return "utf-8|cp1251";
    }
    return "VALUE";
}

} // namespace

void print_usage(std::ostream& out) {
    out << "usage: " << program
        << " [--server HOST] [--dev ID] [--port P] [--trace FILE] [--verbose] COMMAND "
           "[ARGUMENTS]\n"
        << "       " << program
        << " [--server HOST] [--port P] --devices FILE [--jobs N] [--report FILE]\n"
           "                   [--retries R] [--trace FILE] [--verbose] COMMAND [ARGUMENTS]\n"
        << "\ncommands:\n";
    for (const command& entry : commands()) {
        std::string line = "  " + std::string(entry.name);
        if (!entry.synopsis.empty()) {
            line += " " + std::string(entry.synopsis);
        }
        for (std::string_view option : entry.options) {
            const bool in_synopsis =
                entry.synopsis.find("--" + std::string(option)) != std::string_view::npos;
            if (!is_link_option(option) && !in_synopsis) {
                line += " [--" + std::string(option) + " " + std::string(value_name(option)) + "]";
            }
        }
        for (std::string_view flag : entry.flags) {
            if (flag != verbose_flag) {
                line += " [--" + std::string(flag) + "]";
            }
        }
        constexpr std::size_t column = 24;
        if (line.size() + 2 > column) {
            out << line << "\n" << std::string(column, ' ') << entry.summary << '\n';
        } else {
            line.resize(column, ' ');
            out << line << entry.summary << '\n';
        }
    }
    out << "\nTABLE is a register table number, as 'tables' shows it.\n"
        << "HOST, ID and P default to ServerIP, ID_DEV and Port of Kaltrix.ini in the current "
           "folder, P to "
        << relay_port
        << " without one.\n"
           "--verbose also reports the connection made (\"Успешно!\"); failures are always "
           "reported.\n"
           "--trace FILE appends every connect, frame and read to FILE, one line each.\n"
           "'tables' and 'columns' accept these options before them and ignore them.\n"
           "--format csv (or a FILE ending in .csv) reads and writes CSV with a header line of\n"
           "the column titles instead of the table text file: written in UTF-8 with \",\" unless\n"
           "--csv-separator \";\" or tab and --csv-encoding cp1251 ask for a spreadsheet's form;\n"
           "read with \",\", \";\" or tab, as its header line shows. A table text file or CSV is\n"
           "read as UTF-8 when it starts with a byte order mark or holds UTF-8 characters, as\n"
           "code page 1251 otherwise; table text files are written in code page 1251.\n"
           "The command line is checked before connecting; for 'read' and 'write' the interval\n"
           "and the files are too, and nothing is sent when one is refused: write's FILE must\n"
           "be a text table file (no NUL or other control byte) holding a record for every row\n"
           "of the interval, and read's FILE must be writable; it is replaced only once the\n"
           "read succeeded.\n"
        << "\n--devices FILE runs the command on every register FILE lists, one identifier a "
           "line\n(empty lines and lines starting with # are skipped), --jobs N (default "
        << fleet_default_jobs << ", at most " << fleet_max_jobs
        << ")\nregisters at once, each over a connection of its own. read and logo-read then "
           "save\nDIR/<ID>.<the table's extension> for each register into --out-dir DIR "
           "(--out is refused);\nwrite and logo-write send the same file to every register; "
           "diff prints each register's\nlines after its identifier and a tab. --report FILE "
           "writes a CSV line a register\n(device,status,records,seconds,message) as each ends; "
           "--retries R (default 0) tries a\nfailed register again up to R times, after the "
           "others. --trace FILE then writes\nFILE-<ID> for each register (before FILE's "
           "extension). Ctrl-C stops every transfer.\n"
        << "Exit status: 0 done, 1 the operation failed or a file or interval was refused,\n"
           "2 the command line was wrong. With --devices: 0 when every register succeeded,\n"
           "1 when one failed, 2 for a wrong command line or register list.\n";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err, timings{});
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const timings& waits) {
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return is_help(a); })) {
        print_usage(out);
        return exit_ok;
    }
    // The link options before the command name go with the command's own words.
    std::vector<std::string> leading;
    std::size_t at = 0;
    for (; at < args.size(); ++at) {
        const std::string_view name = option_name(args[at]);
        if (name == verbose_flag) {
            leading.push_back(args[at]);
            continue;
        }
        if (!is_link_option(name)) {
            break;
        }
        leading.push_back(args[at]);
        if (args[at].find('=') == std::string::npos && at + 1 < args.size()) {
            leading.push_back(args[++at]);
        }
    }
    if (at >= args.size()) {
        err << program << ": no command given\n";
        print_usage(err);
        return exit_usage;
    }
    const command* entry = find_command(args[at]);
    if (entry == nullptr) {
        err << program << ": unknown command '" << args[at] << "'; see --help\n";
        return exit_usage;
    }
    try {
        // Checked as options whatever the command; a command without a link ignores them.
        static_cast<void>(parse(leading_options(), leading));
        std::vector<std::string> words;
        if (makes_a_link(*entry)) {
            words = leading;
        }
        words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
        invocation call = parse(*entry, words);
        call.waits = waits;
        if (is_fleet_job(call)) {
            return run_fleet(*entry, call, out, err);
        }
        return entry->run(call, out, err);
    } catch (const usage_error& e) {
        err << program << ": " << e.what() << '\n';
        return exit_usage;
    } catch (const error& e) {
        // One of ours that no operation took: its text is code page 1251, like every message.
        err << program << ": " << to_terminal(e.what()) << '\n';
        return exit_failed;
    } catch (const std::exception& e) {
        // What no operation expects (out of memory, a broken invariant) is named, not hidden.
        err << program << ": " << e.what() << '\n';
        return exit_failed;
    }
}

std::int32_t parse_table_number(std::string_view text) {
    std::int32_t number = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (text.empty() || error != std::errc() || end != last) {
        throw usage_error("'" + std::string(text) + "' is not a table number");
    }
    return number;
}

std::string to_terminal(std::string_view cp1251) {
    return cp1251_to_utf8(cp1251);
}

} // namespace kaltrix::cli
