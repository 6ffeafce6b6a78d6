#include "cli/cli.h"

#include "cli/catalogue_commands.h"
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
    };
    return table;
}

void print_usage(std::ostream& out) {
    out << "usage: " << program << " COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const command& entry : commands()) {
        std::string line = "  " + std::string(entry.name);
        if (!entry.synopsis.empty()) {
            line += " " + std::string(entry.synopsis);
        }
        for (std::string_view option : entry.options) {
            line += " [--" + std::string(option) + " VALUE]";
        }
        line.resize(std::max<std::size_t>(line.size() + 2, 24), ' ');
        out << line << entry.summary << '\n';
    }
    out << "\nTABLE is a register table number, as 'tables' shows it.\n";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return is_help(a); })) {
        print_usage(out);
        return exit_ok;
    }
    if (args.empty()) {
        err << program << ": no command given\n";
        print_usage(err);
        return exit_usage;
    }
    const command* entry = find_command(args.front());
    if (entry == nullptr) {
        err << program << ": unknown command '" << args.front() << "'; see --help\n";
        return exit_usage;
    }
    try {
        const invocation call = parse(*entry, {args.begin() + 1, args.end()});
        return entry->run(call, out, err);
    } catch (const usage_error& e) {
        err << program << ": " << e.what() << '\n';
        return exit_usage;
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
