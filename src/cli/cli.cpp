/*
 * Turns the words of a command line into one invocation, hands it to a command and returns the
 * exit status. The table in commands() feeds the parser, the help and the spelling guesses, and
 * declared() gives the options of an entry, so that help and parser agree. run() lets CLI11 sort
 * the words but phrases the refusals itself, then fills the invocation in a fixed order: link
 * options from before the command, the command's own, and last the environment for what is still
 * open. The command then runs directly, or through run_fleet for a list of registers, and
 * exceptions become exit statuses.
 */
#include "cli/cli.h"

#include "base/errors.h"
#include "base/help_text.h"
#include "base/nearest_word.h"
#include "base/version.h"
#include "cli/catalogue_commands.h"
#include "cli/console.h"
#include "cli/fleet.h"
#include "cli/logo_commands.h"
#include "cli/profile_commands.h"
#include "cli/texts.h"
#include "cli/transfer_commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>
#include <utility>

namespace kaltrix::cli {

namespace {

constexpr std::string_view program = "kaltrix-cli";

// Builds a fresh set of options on each call by letting the command declare itself; run() keeps
// one per command for parsing, while the help functions make their own when they print.
command_options declared(const command& entry) {
    command_options o;
    entry.declare(o);
    return o;
}

// Words typed by the user pass through here before the messages about unknown commands and options
// quote them; the program's own names are quoted as they are.
std::string shown(std::string_view word) {
    return escape_controls(word);
}

// The guess comes from the command table itself, so a new entry there is suggested without a
// change here. "raed" is one swap from "read" and gets the guess; a word near nothing gets the
// pointer to --help.
std::string unknown_command_message(std::string_view word) {
    std::vector<std::string_view> names;
    for (const command& entry : commands()) {
        names.push_back(entry.name);
    }
    if (const auto near = nearest_word(word, names)) {
        return tr("unknown command '{1}'; did you mean '{2}'?", {shown(word), *near});
    }
    return tr("unknown command '{1}'; see '{2} --help'", {shown(word), program});
}

std::string unknown_option_message(std::string_view word, const command_options& options,
                                   std::string_view command_name) {
    // A value written with "=" is cut off first, so "--prot=5" is judged and quoted as "--prot".
    // Without "=", find gives npos and substr keeps the whole word.
    const std::string_view name = word.substr(0, word.find('='));
    std::vector<std::string_view> names;
    for (const command_options::option& o : options.options()) {
        names.push_back(o.long_name);
    }
    std::string_view bare = name;
    // The declared names carry no dashes, so the typed ones must go before comparing; otherwise
    // "--prot" would be two edits further from "port" and fall out of reach.
    while (!bare.empty() && bare.front() == '-') {
        bare.remove_prefix(1);
    }
    const auto near = nearest_word(bare, names);
    const std::string guess = near ? "--" + std::string(*near) : std::string();
    // An empty command name means the word was judged as one of the program's own options, so the
    // message names no command.
    if (command_name.empty()) {
        return near ? tr("unknown option {1}; did you mean {2}?", {shown(name), guess})
                    : tr("unknown option {1}", {shown(name)});
    }
    return near ? tr("unknown option {1} for '{2}'; did you mean {3}?",
                     {shown(name), command_name, guess})
                : tr("unknown option {1} for '{2}'", {shown(name), command_name});
}

// The width help is wrapped to: the terminal's, or 80 when it goes to no terminal.
std::size_t help_width(const std::ostream& out) {
    // A stream does not tell its descriptor, so the two standard streams are recognised by
    // address. Another stream, such as a string stream, gets the fixed 80.
    if (&out == &std::cout) {
        // The qualification is needed: this function hides the outer one of the same name, which
        // takes a descriptor.
        return kaltrix::help_width(STDOUT_FILENO);
    }
    if (&out == &std::cerr) {
        return kaltrix::help_width(STDERR_FILENO);
    }
    return 80;
}

// A paragraph of help, wrapped, and a blank line after it.
void paragraph(std::ostream& out, std::string_view text, std::size_t width) {
    // Each caller passes a text already in the user's language.
    out << wrapped(text, width, 0, 0) << "\n\n";
}

// "  NAME   description", the description wrapped in its column.
void entry_line(std::ostream& out, const std::string& name, std::string_view description,
                std::size_t width) {
    constexpr std::size_t column = 26;
    out << "  " << name;
    std::size_t at = 2 + columns_of(name);
    // At least two blanks must separate name and description. A name of 22 columns gives at = 24
    // and still fits; one of 23 gives 25, so the description starts on the next line at the same
    // column.
    if (at + 2 > column) {
        out << '\n';
        at = 0;
    }
    // Here at is at most 24, so the unsigned subtraction cannot wrap round. The maximum leaves
    // descriptions at least 20 columns: a terminal 40 wide is treated as 46.
    out << std::string(column - at, ' ')
        << wrapped(description, std::max(width, column + 20), column, column) << '\n';
}

// Without a short name four blanks take the place of "-x, ", so that the long names stand below
// each other. A flag has no value name and ends after its long name.
std::string option_synopsis(const command_options::option& o) {
    std::string text = o.short_name.empty() ? "    " : "-" + std::string(o.short_name) + ", ";
    text += "--" + std::string(o.long_name);
    if (!o.value_name.empty()) {
        text += " " + std::string(o.value_name);
    }
    return text;
}

// The command line's synopsis of a command: its arguments and own options.
std::string command_synopsis(const command& entry, const command_options& options) {
    std::string line(entry.name);
    if (!options.synopsis().empty()) {
        line += " " + std::string(options.synopsis());
    }
    return line;
}

void print_options(std::ostream& out, const command_options& options, bool link,
                   std::size_t width) {
    for (const command_options::option& o : options.options()) {
        // Link options and own options share one list; each caller prints one kind under its own
        // heading, in the order declared.
        if (o.link == link) {
            // data() drops the length of the view, so a help text must end in a zero as a string
            // literal does; a view cut from a longer text would run on. The same holds for
            // summaries and descriptions.
            entry_line(out, option_synopsis(o), tr(o.help.data()), width);
        }
    }
}

} // namespace

// The table is built at the first call and lives until the program ends, so run() may keep
// pointers to its entries and the messages views of their names. Its order is the order in the
// help. Summaries stay untranslated here and go through tr when printed. "tables" and "columns"
// name no prepare function, the one that run_fleet is given.
const std::vector<command>& commands() {
    static const std::vector<command> table{
        {"tables", N_("list every table of the catalogue"), declare_tables, run_tables},
        {"columns", N_("list the columns of a register table"), declare_columns, run_columns},
        {"read", N_("read a register table into its text file"), declare_read, run_read,
         prepare_read},
        {"write", N_("write a table's text file into a register table"), declare_write, run_write,
         prepare_write},
        {"diff", N_("show the records where a register table and a file differ"), declare_diff,
         run_diff, prepare_diff},
        {"logo-read", N_("read the user logo into a BMP file"), declare_logo_read, run_logo_read,
         prepare_logo_read},
        {"logo-write", N_("write a picture file as the user logo"), declare_logo_write,
         run_logo_write, prepare_logo_write},
        {"profile-read", N_("read a register's whole configuration into a profile folder"),
         declare_profile_read, run_profile_read, prepare_profile_read},
        {"profile-diff",
         N_("compare a register, or another profile, with a profile table by table"),
         declare_profile_diff, run_profile_diff, prepare_profile_diff},
        {"profile-write", N_("write a profile's every writable table into a register"),
         declare_profile_write, run_profile_write, prepare_profile_write},
    };
    return table;
}

// Goes to out when help is asked for and to err when no command was given, so the width is taken
// from the stream actually used.
void print_usage(std::ostream& out) {
    const std::size_t width = help_width(out);
    out << tr("usage:") << ' ' << program << ' ' << tr("[OPTIONS] COMMAND [ARGUMENTS]") << '\n'
        << "       " << program << ' ' << tr("COMMAND --help") << '\n'
        << "       " << program << " --version\n\n"
        << tr("commands:") << '\n';
    for (const command& entry : commands()) {
        // Each command is declared anew just for its synopsis, so the list shows the arguments
        // that the parser will ask for.
        entry_line(out, command_synopsis(entry, declared(entry)), tr(entry.summary.data()), width);
    }
    out << '\n'
        << wrapped(tr("link options, before the command or after one that connects:"), width, 0, 0)
        << '\n';
    print_options(out, link_options_only(), true, width);
    entry_line(out, "-h, --help", tr("this help; after a command, that command's"), width);
    entry_line(out, "    --version", tr("the program's name and version"), width);
    out << '\n';
    paragraph(out,
              tr("TABLE is a register table number, as 'tables' shows it. HOST, ID and P default "
                 "to ServerIP, ID_DEV and Port of the settings file, P to {1} without one; "
                 "KALTRIX_SERVER, KALTRIX_DEV and KALTRIX_PORT stand in for an option not given. "
                 "The settings file is --config FILE, else $KALTRIX_CONFIG, else Kaltrix.ini in "
                 "the current folder when there is one, else "
                 "$XDG_CONFIG_HOME/kaltrix/Kaltrix.ini (~/.config/kaltrix/Kaltrix.ini), made with "
                 "its defaults when missing. 'tables' and 'columns' accept the link options "
                 "before them and ignore them. A read or write that succeeds is quiet; failures "
                 "are always reported.",
                 {std::to_string(relay_port)}),
              width);
    paragraph(out,
              tr("The command line is checked before connecting; for 'read' and 'write' the "
                 "interval and the files are too, and nothing is sent when one is refused. "
                 "--format csv (or a FILE ending in .csv) reads and writes CSV with a header line "
                 "of the column titles instead of the table text file: written in UTF-8 with "
                 "\",\" unless --csv-separator \";\" or tab and --csv-encoding cp1251 ask for a "
                 "spreadsheet's form; read with \",\", \";\" or tab, as its header line shows. A "
                 "table text file or CSV is read as UTF-8 when it starts with a byte order mark "
                 "or holds UTF-8 characters, as code page 1251 otherwise; table text files are "
                 "written in code page 1251. '--' ends the options: the words after it are "
                 "arguments."),
              width);
    // The limits are filled in from the fleet's constants, as the port is from relay_port above,
    // so the help follows when they change.
    paragraph(out,
              tr("--devices FILE runs the command on every register FILE lists, one identifier a "
                 "line (empty lines and lines starting with # are skipped), --jobs N (default "
                 "{1}, at most {2}) registers at once, each over a connection of its own. read "
                 "and logo-read then save DIR/<ID>.<the table's extension> for each register "
                 "into --out-dir DIR (--out is refused); write and logo-write send the same file "
                 "to every register; diff prints each register's lines after its identifier and "
                 "a tab. --report FILE writes a CSV line a register "
                 "(device,status,records,seconds,message) as each ends; --retries R (default 0) "
                 "tries a failed register again up to R times, after the others. --trace FILE "
                 "then writes FILE-<ID> for each register (before FILE's extension). Ctrl-C "
                 "stops every transfer.",
                 {std::to_string(fleet_default_jobs), std::to_string(fleet_max_jobs)}),
              width);
    paragraph(out,
              tr("Exit status: 0 done, 1 the operation failed, a file or interval was refused or "
                 "standard output could not be written, 2 the command line was wrong, 130 "
                 "stopped by Ctrl-C. With --devices: 0 when every register succeeded, 1 when one "
                 "failed, 2 for a wrong command line or register list."),
              width);
}

void print_command_help(const command& entry, std::ostream& out) {
    const std::size_t width = help_width(out);
    const command_options options = declared(entry);
    out << tr("usage:") << ' ' << program << ' ' << command_synopsis(entry, options);
    if (!options.options().empty()) {
        out << ' ' << tr("[OPTIONS]");
    }
    out << "\n\n";
    // A command that declares no description is explained by its summary from the table.
    paragraph(
        out,
        tr(options.description().empty() ? entry.summary.data() : options.description().data()),
        width);
    // Looks for an option of the command's own first, since a command with link options alone
    // would otherwise get an "options:" heading with nothing under it.
    bool own = false;
    for (const command_options::option& o : options.options()) {
        own = own || !o.link;
    }
    if (own) {
        out << tr("options:") << '\n';
        print_options(out, options, false, width);
        out << '\n';
    }
    if (options.links()) {
        out << wrapped(tr("options of the link to the register (also before the command):"), width,
                       0, 0)
            << '\n';
        print_options(out, options, true, width);
        out << '\n';
    }
    if (!options.examples().empty()) {
        out << (options.examples().size() == 1 ? tr("example:") : tr("examples:")) << '\n';
        for (const std::string_view example : options.examples()) {
            out << "  " << program << ' ' << example << '\n';
        }
    }
}

namespace {

// The options of one command (or of the program) as CLI11 parses them, and what came of it.
struct parsed_options {
    // The name is the long one without dashes, the key under which the value lands in
    // invocation::options. The option belongs to the CLI::App it was added to, so an entry is of
    // use only while that app lives.
    struct entry {
        std::string name;
        bool flag;
        CLI::Option* option;
    };
    std::vector<entry> entries;
    std::vector<std::string> arguments;

    // Registers each option under CLI11's form of names, such as "-x,--name", and remembers the
    // handle for take_into, which must wait until the app has parsed.
    void declare(CLI::App& app, const command_options& options) {
        for (const command_options::option& o : options.options()) {
            std::string names;
            if (!o.short_name.empty()) {
                names.append("-").append(o.short_name).append(",");
            }
            names.append("--").append(o.long_name);
            CLI::Option* option = nullptr;
            if (o.value_name.empty()) {
                // A flag refuses a value, as in "--name=1"; parse_error_message puts that refusal
                // into our words.
                option = app.add_flag(names)->disable_flag_override();
            } else {
                // An option given twice is accepted and its last value counts; CLI11 would by
                // default refuse the second one.
                option =
                    app.add_option(names)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            }
            entries.push_back({std::string(o.long_name), o.value_name.empty(), option});
        }
    }

    // Copies just the options that were given, so that a missing key means "not given" to
    // environment_into. insert_or_assign lets a later call override an earlier one; a flag is
    // stored with an empty value, its presence being what counts.
    void take_into(invocation& call) const {
        for (const entry& e : entries) {
            if (e.option->count() > 0) {
                call.options.insert_or_assign(e.name,
                                              e.flag ? std::string() : e.option->as<std::string>());
            }
        }
    }
};

// CLI11's refusal in the words of the rest of the command line.
std::string parse_error_message(const CLI::ParseError& e) {
    // The cases are told apart by phrases in CLI11's own texts. If its wording differs, neither
    // matches and the text is shown as CLI11 gave it.
    const std::string what = e.what();
    if (const std::size_t at = what.find(" was given a disallowed flag override");
        at != std::string::npos) {
        return tr("option --{1} takes no value", {what.substr(0, at)});
    }
    // A text such as "--port: 1 required TEXT missing" becomes "option --port needs a value": what
    // stands before the colon is the option.
    if (what.find(" required") != std::string::npos && what.find(':') != std::string::npos) {
        return tr("option {1} needs a value", {what.substr(0, what.find(':'))});
    }
    return shown(what);
}

// KALTRIX_SERVER, KALTRIX_PORT and KALTRIX_DEV stand in for the options not given, so that
// an option wins over its variable and the variable over Kaltrix.ini.
void environment_into(invocation& call) {
    static constexpr std::pair<std::string_view, const char*> variables[] = {
        {"server", "KALTRIX_SERVER"}, {"port", "KALTRIX_PORT"}, {"dev", "KALTRIX_DEV"}};
    for (const auto& [option, variable] : variables) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as not set. An option already in the call, from before
        // or after the command, wins, so this must run after both take_into calls.
        if (value == nullptr || *value == '\0' || call.options.contains(option)) {
            continue;
        }
        // A list of registers names them itself.
        if (option == "dev" && call.options.contains("devices")) {
            continue;
        }
        if (option == "port") {
            int port = 0;
            const std::string_view text(value);
            // The number must take up the whole text: "80x" stops at the x and is refused, as are
            // "+80", which from_chars does not read, 0 and 70000. The server and the identifier
            // are passed on without a check here.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (error != std::errc() || end != text.data() + text.size() || port < 1 ||
                port > 65535) {
                throw usage_error(
                    tr("{1}={2} is not a port number from 1 to 65535", {variable, shown(text)}));
            }
        }
        call.options.emplace(option, value);
    }
}

// The first word that no option or argument took: an unknown option, or one argument too
// many.
std::string leftover_message(const std::string& word, const command_options& options,
                             std::string_view command_name) {
    // A lone "-" is an ordinary argument and not an option, hence the length check.
    if (word.size() > 1 && word.front() == '-') {
        return unknown_option_message(word, options, command_name);
    }
    return tr("too many arguments for '{1}'", {command_name});
}

} // namespace

// The form for callers that need no waits of their own: the default timings are used.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err, timings{});
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const timings& waits) {
    CLI::App app{"", std::string(program)};
    app.set_help_flag("-h,--help");
    // Words that CLI11 cannot place are collected in remaining() instead of refused, so that the
    // messages below can name them and suggest a near one. The commands do the same.
    app.allow_extras();
    CLI::Option* version = app.add_flag("--version");
    // Link options written before the command are kept apart from the command's own, because
    // whether they apply is known only once the command is.
    parsed_options leading;
    leading.declare(app, link_options_only());

    struct subcommand {
        const command* entry;
        command_options options;
        CLI::App* app;
        parsed_options parsed;
    };
    // Each subcommand is allocated by itself since add_option keeps a reference to its
    // parsed.arguments; held by value, a growing vector would move them and leave that reference
    // dangling.
    std::vector<std::unique_ptr<subcommand>> subcommands;
    for (const command& entry : commands()) {
        auto sub = std::make_unique<subcommand>();
        sub->entry = &entry;
        sub->options = declared(entry);
        sub->app = app.add_subcommand(std::string(entry.name));
        sub->app->set_help_flag("-h,--help");
        sub->app->allow_extras();
        // Takes any number of words; the command's limits are checked further down, once the words
        // after "--" have been added.
        sub->app->add_option("arguments", sub->parsed.arguments);
        sub->parsed.declare(*sub->app, sub->options);
        subcommands.push_back(std::move(sub));
    }
    // The command that CLI11 met on the line, or null. The help branch asks it too, to choose
    // between the help of one command and that of the program.
    const auto chosen = [&]() -> subcommand* {
        for (auto& sub : subcommands) {
            if (sub->app->parsed()) {
                return sub.get();
            }
        }
        return nullptr;
    };

    // "--" ends the options: what follows it are arguments of the command, whatever they
    // look like. They bypass the parser, which would hand some of them to the program.
    const auto end_of_options = std::find(args.begin(), args.end(), "--");
    // Without "--" the range is empty; the case is needed because stepping past args.end() is not
    // allowed.
    const std::vector<std::string> after_options(
        end_of_options == args.end() ? args.end() : end_of_options + 1, args.end());
    try {
        // CLI11 takes the words last first.
        std::vector<std::string> words(std::make_reverse_iterator(end_of_options), args.rend());
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports a help request by throwing, so help is printed before the version and
        // before the arguments are checked, and counts as success.
        if (const subcommand* sub = chosen()) {
            print_command_help(*sub->entry, out);
        } else {
            print_usage(out);
        }
        return exit_ok;
    } catch (const CLI::ParseError& e) {
        err << program << ": " << parse_error_message(e) << '\n';
        return exit_usage;
    }
    // Asked before the command is looked at, so --version ahead of a command prints the version
    // and runs nothing.
    if (version->count() > 0) {
        out << program << ' ' << version_number << '\n';
        return exit_ok;
    }
    subcommand* sub = chosen();
    if (sub == nullptr) {
        // Words after "--" count too, so a line that has only those is answered with a message
        // about its first word and not with "no command given".
        std::vector<std::string> rest = app.remaining();
        rest.insert(rest.end(), after_options.begin(), after_options.end());
        if (rest.empty()) {
            err << program << ": " << tr("no command given") << '\n';
            print_usage(err);
        } else if (rest.front().size() > 1 && rest.front().front() == '-') {
            err << program << ": " << unknown_option_message(rest.front(), link_options_only(), {})
                << '\n';
        } else {
            err << program << ": " << unknown_command_message(rest.front()) << '\n';
        }
        return exit_usage;
    }
    const command& entry = *sub->entry;
    try {
        // Before the command only the link options stand, so what is left there is unknown.
        for (const std::string& word : app.remaining()) {
            if (word.size() > 1 && word.front() == '-') {
                throw usage_error(unknown_option_message(word, link_options_only(), {}));
            }
            throw usage_error(tr("too many arguments for '{1}'", {entry.name}));
        }
        // Reports the first leftover alone. This comes before the argument counts, so a mistyped
        // option is named rather than blamed on the number of arguments.
        if (const std::vector<std::string> rest = sub->app->remaining(); !rest.empty()) {
            throw usage_error(leftover_message(rest.front(), sub->options, entry.name));
        }
        invocation call;
        call.arguments = sub->parsed.arguments;
        // Appended before the counts are checked, so both kinds count alike and keep their order
        // on the line. After the two checks a command may index its arguments up to its declared
        // minimum.
        call.arguments.insert(call.arguments.end(), after_options.begin(), after_options.end());
        if (call.arguments.size() < sub->options.min_arguments()) {
            throw usage_error(tr("'{1}' needs {2}", {entry.name, sub->options.synopsis()}));
        }
        if (call.arguments.size() > sub->options.max_arguments()) {
            throw usage_error(tr("too many arguments for '{1}'", {entry.name}));
        }
        // The link options before the command go with a command that connects; after it,
        // its own win.
        if (sub->options.links()) {
            // The order sets what wins: these go in first, the command's own overwrite them, and
            // the environment fills only the gaps. With --port 1 before the command and --port 2
            // after it, 2 is used.
            leading.take_into(call);
        }
        sub->parsed.take_into(call);
        if (sub->options.links()) {
            environment_into(call);
        }
        // "-" names standard output, where read and logo-read write without --out.
        if (const auto given = call.options.find("out");
            given != call.options.end() && given->second == "-") {
            // Removing the entry makes "-" the same as no --out at all, so the commands need not
            // know the sign.
            call.options.erase(given);
        }
        call.waits = waits;
        // A fleet job is given the command's prepare function in place of its run function, and
        // whether it takes --out-dir.
        const int status =
            is_fleet_job(call)
                ? run_fleet({entry.name, entry.prepare, sub->options.takes("out-dir")}, call, out,
                            err)
                : entry.run(call, out, err);
        // Whatever the stop left undone, it was Ctrl-C's doing.
        return status != exit_ok && interrupt_requested() ? exit_interrupted : status;
    } catch (const usage_error& e) {
        // Handlers are tried from the top, so a usage_error gets exit_usage even where a later
        // handler would match it too. Its text is printed as it is, without to_terminal.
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

} // namespace kaltrix::cli
