/*
 * Reads a register's tables into a profile folder, compares a register with a profile, and writes
 * a profile into a register. Each prepare function works before connecting: it checks arguments
 * and files and builds a plan of prepared single-table commands, which the matching register
 * function then runs one after another on the connected session. A refusal while preparing
 * therefore leaves the register untouched. The logo goes its own way: it has its own read and
 * write commands, is compared by its dots and size, and comes last in read and write plans. Two
 * profiles are compared directly, without a plan or a session.
 */
#include "cli/profile_commands.h"

#include "app/register_profile.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "base/version.h"
#include "cli/logo_commands.h"
#include "cli/picture_module.h"
#include "cli/session.h"
#include "cli/texts.h"
#include "cli/transfer_commands.h"
#include "editor/table_file_text.h"
#include "logo/logo_codec.h"
#include "logo/picture.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kaltrix::cli {

void declare_profile_read(command_options& o) {
    o.link()
        .value("o,out", "DIR",
               "the profile folder; it appears once the whole profile is in it, and one that "
               "holds a profile is replaced")
        .value("out-dir", "DIR", "with --devices: save the profile DIR/<ID> of each register")
        .value("tables", "LIST",
               "only these tables: numbers, ranges and logo, such as 0,3,5-10,logo")
        .describe("Reads every table the catalogue lets be read, and the logo as a BMP, into "
                  "the profile folder DIR over one connection: a file a table named by its "
                  "number in three digits, and profile.ini with the register's identifier, the "
                  "program's version, the time and each table's number, title, records, access "
                  "and file.")
        .example("profile-read --out reference")
        .example("profile-read --out reference --tables 0,3,5-10,logo");
}

void declare_profile_diff(command_options& o) {
    // One folder or two: run_profile_diff decides by that count whether a register takes part.
    o.arguments("DIR [DIR2]", 1, 2)
        .link()
        .flag("details", "each record that differs after its table's line: the table, the "
                         "record, the profile's text and the register's")
        .describe("Compares the register's tables with those of the profile DIR, a line a "
                  "table (same, N records differ, or read-only, not compared), then the counts; "
                  "with DIR2, two profiles without a register. Exit status 1 when a table "
                  "differs.")
        .example("profile-diff reference")
        .example("profile-diff reference saved/R07 --details");
}

void declare_profile_write(command_options& o) {
    o.arguments("DIR", 1, 1)
        .link()
        .value("except", "LIST", "leave these tables out (numbers, ranges and logo)")
        .flag("gather", "the records gathered into frames of up to 1500 bytes")
        .flag("changed-only", "read each table first and write only the records that differ")
        .flag("verify", "read each table back once written and name every record that differs "
                        "(exit 1)")
        .value("backup", "DIR",
               "first save the tables about to be overwritten as the profile "
               "DIR/<ID>-profile-<date>-<time>; a profile-write of it undoes the write")
        .describe("Writes every writable table of the profile DIR as write does, the logo "
                  "last; read-only tables are skipped and named once. Nothing is sent when the "
                  "profile is incomplete or one of its files does not fit its table.")
        .example("profile-write reference --except 3")
        .example("profile-write reference --verify --backup images")
        .example("--devices office.txt profile-write reference --gather");
}

namespace {

namespace fs = std::filesystem;

// The words of one table's read, write or diff, made from the profile command's own.
invocation table_call(const invocation& call, std::vector<std::string> arguments,
                      std::map<std::string, std::string, std::less<>> options = {}) {
    // Only the waits are carried over by themselves. Any other option of the profile command has
    // to be passed in here, or the single-table command does not see it.
    invocation table;
    table.arguments = std::move(arguments);
    table.options = std::move(options);
    table.waits = call.waits;
    return table;
}

std::string table_name(std::int32_t number) {
    return number == logo_table_number ? std::string("logo") : std::to_string(number);
}

// Written the way parse_table_list reads it: tables 0 and 3 and the logo give "0,3,logo". An empty
// list becomes the translated word for none, so that no field of a summary is blank.
std::string joined(const std::vector<std::int32_t>& numbers) {
    std::string text;
    for (const std::int32_t number : numbers) {
        text += (text.empty() ? "" : ",") + table_name(number);
    }
    return text.empty() ? std::string(tr("none")) : text;
}

// The first catalogue entry with the number gives the title. A number the catalogue lacks gives an
// empty title, not an error.
std::string item_title(std::int32_t number) {
    for (const catalogue_entry& entry : catalogue_entries()) {
        if (entry.table_number == number) {
            return std::string(entry.item_text);
        }
    }
    return {};
}

// A number the catalogue does not know counts as not writable. The comparisons ask this first,
// which is why compare_tables can look its table up without a null check.
bool writable(std::int32_t number) {
    const catalogue tables;
    const t* table = tables.find_number(number);
    return table != nullptr && table->get_write_permitted() != 0;
}

fs::path file_in(const fs::path& dir, const profile_entry& entry) {
    return dir / path_of_utf8(entry.file);
}

// The profile of a folder, or nullopt once the refusal is shown.
std::optional<register_profile> checked_profile(platform& ui, const fs::path& dir) {
    profile_reading reading = load_profile(dir);
    if (!reading.profile) {
        // The problem is UTF-8 text, while platform messages are in code page 1251.
        ui.show_message(utf8_to_cp1251(reading.problem));
        return std::nullopt;
    }
    return std::move(reading.profile);
}

// One record that differs between two sides of a comparison; nullopt beyond a side's end.
struct record_difference {
    // Counted from 1, one more than the index in the compared lists.
    std::int32_t record;
    std::optional<std::string> first;
    std::optional<std::string> second;
};

// Compares record by record up to the end of the longer side. With 3 records against 5, the first
// 3 equal, records 4 and 5 are returned with no first text. A missing record differs from an empty
// one, because nullopt is not equal to any string. The number must be one the catalogue holds.
std::vector<record_difference> compare_tables(std::string_view first, std::string_view second,
                                              std::int32_t number) {
    const catalogue tables;
    const t& table = *tables.find_number(number);
    const std::vector<std::string> a =
        profile_record_texts(first, table.get_column_count(), table.get_record_count());
    const std::vector<std::string> b =
        profile_record_texts(second, table.get_column_count(), table.get_record_count());
    std::vector<record_difference> differences;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::optional<std::string> left = i < a.size() ? std::optional(a[i]) : std::nullopt;
        std::optional<std::string> right = i < b.size() ? std::optional(b[i]) : std::nullopt;
        if (left != right) {
            differences.push_back(
                {static_cast<std::int32_t>(i + 1), std::move(left), std::move(right)});
        }
    }
    return differences;
}

// The logo's records as the register keeps them, of a picture file's bytes; nullopt for
// bytes that are no picture.
std::optional<std::vector<std::string>> logo_records(std::string_view bytes) {
    const std::optional<rgb_picture> picture = loaded_picture_codec().decode(bytes);
    if (!picture) {
        return std::nullopt;
    }
    const logo_dots dots = dots_of_picture(*picture);
    std::vector<std::string> records;
    const int count = logo_record_count(dots.width, dots.height);
    // Records count from 1. The size text put in front of them afterwards moves record n to index
    // n, and compare_logos uses that index as the record number.
    for (int record = 1; record <= count; ++record) {
        records.push_back(pack_logo_record(dots, record));
    }
    // The size is part of the logo: the same dots at another width are another logo.
    records.insert(records.begin(), std::to_string(dots.width) + "x" + std::to_string(dots.height));
    return records;
}

// Bytes that are no picture count as a logo without records, so against a logo of 2 records they
// give 2 differences. Logos of different sizes differ in every record, even where the packed bytes
// agree, because the same bits then stand for dots at other places.
std::vector<record_difference> compare_logos(std::string_view first, std::string_view second) {
    const std::optional<std::vector<std::string>> a = logo_records(first);
    const std::optional<std::vector<std::string>> b = logo_records(second);
    const std::vector<std::string> none;
    const std::vector<std::string>& left = a ? *a : none;
    const std::vector<std::string>& right = b ? *b : none;
    std::vector<record_difference> differences;
    const bool same_size = !left.empty() && !right.empty() && left.front() == right.front();
    // Index 0 holds the size, which same_size has settled, so the records start at 1.
    for (std::size_t i = 1; i < std::max(left.size(), right.size()); ++i) {
        std::optional<std::string> l = i < left.size() ? std::optional(left[i]) : std::nullopt;
        std::optional<std::string> r = i < right.size() ? std::optional(right[i]) : std::nullopt;
        if (!same_size || l != r) {
            differences.push_back({static_cast<std::int32_t>(i), std::move(l), std::move(r)});
        }
    }
    // When neither side has a record, as when both are no pictures, the loop adds nothing. One
    // empty difference keeps such a pair from being reported as the same.
    if (!same_size && differences.empty()) {
        differences.push_back({1, std::nullopt, std::nullopt});
    }
    return differences;
}

// How a profile comparison went, table by table.
struct comparison_counts {
    int same = 0;
    int differ = 0;
    // Read-only tables and, between two profiles, the tables only one of them holds.
    int not_compared = 0;

    // Kept in English, as diff's counts: scripts read it.
    std::string summary() const {
        // The total is added up from the three counts, so each table must go into exactly one of
        // them: 5 same, 2 that differ and 1 not compared give 8 tables.
        return "tables: " + std::to_string(same + differ + not_compared) +
               ", same: " + std::to_string(same) + ", differ: " + std::to_string(differ) +
               ", not compared: " + std::to_string(not_compared);
    }
};

// Three fields separated by tabs. The callers pass the verdict in English and do not send it
// through tr().
void table_line(std::ostream& out, std::int32_t number, std::string_view title,
                std::string_view verdict) {
    out << table_name(number) << '\t' << title << '\t' << verdict << '\n';
}

// A table counts once, as the same or as differing, however many of its records differ; the number
// of records appears only in the verdict. The detail lines come right after their table's line.
void compared_line(std::ostream& out, comparison_counts& counts, std::int32_t number,
                   std::string_view title, const std::vector<record_difference>& differences,
                   bool details) {
    if (differences.empty()) {
        ++counts.same;
        table_line(out, number, title, "same");
        return;
    }
    ++counts.differ;
    table_line(out, number, title, std::to_string(differences.size()) + " records differ");
    if (!details) {
        return;
    }
    // Four fields here: the table, the record, the first side's text and the second's. A side that
    // does not have the record is printed as diff_text gives an empty text.
    for (const record_difference& difference : differences) {
        out << table_name(number) << '\t' << difference.record << '\t'
            << diff_text(difference.first.value_or("")) << '\t'
            << diff_text(difference.second.value_or("")) << '\n';
    }
}

// The command line's own words, in the user's language, as a platform message (code page
// 1251) shows them.
void tell(platform& ui, const std::string& utf8) {
    ui.show_message(utf8_to_cp1251(utf8));
}

// Says which table was meant when a single-table prepare function gives no command. The callers
// then give up the whole profile command, so no part of a profile is run without the rest.
void refused_table(platform& ui, std::int32_t number) {
    tell(ui, tr("table {1} of the profile is refused", {table_name(number)}));
}

// --- profile-read ---------------------------------------------------------------------------

struct table_command {
    std::int32_t number;
    register_command command;
};

struct read_plan {
    std::vector<table_command> tables; // the logo, if taken, last
    // A table the register holds nothing of (a logo not programmed) is left out of the
    // profile instead of failing it: before-images, which hold what the register has.
    bool leaves_out_absent = false;
};

// Serves both profile-read and the before-images of profile-write. Each table is saved in the
// folder's temporary place, and commit() comes last, after profile.ini has been written there too.
// Each earlier return leaves without the commit, so one table that fails gives up the whole
// profile.
register_result profile_read_register(session& s, std::ostream& out, const read_plan& plan,
                                      const fs::path& dir) {
    register_result result;
    if (!s.connect_register()) {
        return result;
    }
    profile_folder folder(dir);
    if (!folder.create()) {
        s.ui.show_message(cp(table_file_text::cannot_open_file) + file_name_text(dir));
        return result;
    }
    register_profile profile{s.display.identifier_text(), version_number, profile_time_now(), {}};
    const catalogue tables;
    for (const table_command& read : plan.tables) {
        const t& table = *tables.find_number(read.number);
        const fs::path file = folder.temporary() / path_of_utf8(profile_file_name(table));
        const register_result done = read.command.run(s, out, &file);
        // Added before the outcome is looked at, so a read that stopped part way still counts in
        // the total.
        result.records += done.records;
        // The read sets absent only when the register answered that it has no logo. A stop or a
        // lost connection goes on to the failure below, so it cannot pass for a register without a
        // logo.
        if (done.absent && plan.leaves_out_absent && !s.interrupted()) {
            s.meter.clear_line();
            s.err() << "kaltrix-cli: " << tr("the register holds no logo; the profile holds none")
                    << '\n';
            continue;
        }
        if (done.status != exit_ok || s.interrupted()) {
            tell(s.ui, tr("table {1} was not read; no profile saved", {table_name(read.number)}));
            return result;
        }
        // The entry keeps the number of records actually read, not the number the catalogue
        // allows. profile-diff and profile-write later ask for that many records.
        profile.tables.push_back(profile_entry_of(table, static_cast<std::int32_t>(done.records)));
    }
    // The plan reads the logo last, but profile.ini lists the tables in the order of their
    // numbers.
    std::sort(profile.tables.begin(), profile.tables.end(),
              [](const profile_entry& a, const profile_entry& b) { return a.number < b.number; });
    const fs::path ini = folder.temporary() / fs::path(std::string(profile_ini_name));
    // The order matters: commit() is reached only if profile.ini was written, so a folder that
    // appears under its final name has its list of tables.
    if (!write_file_replacing(ini, format_profile_ini(profile)) || !folder.commit()) {
        s.ui.show_message(cp(table_file_text::cannot_open_file) + file_name_text(dir));
        return result;
    }
    result.status = exit_ok;
    result.summary = tr("tables read: {1}", {std::to_string(profile.tables.size())});
    return result;
}

// --- profile-diff ---------------------------------------------------------------------------

struct diff_plan {
    // Holds every entry, also those without a read, so that each one gets a line in the
    // comparison.
    register_profile profile;
    std::map<std::int32_t, std::string> files; // the profile's bytes of each table compared
    // Filled together with files: a number found here has its bytes there as well, which the
    // files.at() of the comparison depends on.
    std::map<std::int32_t, register_command> reads;
    bool details = false;
};

// Reads one table at a time into memory and compares it at once with the bytes loaded before
// connecting, so the lines appear as the reading goes on. Nothing is written to the register. The
// profile is the first side of each difference and the register the second.
register_result profile_diff_register(session& s, std::ostream& out, const diff_plan& plan) {
    register_result result;
    if (!s.connect_register()) {
        return result;
    }
    comparison_counts counts;
    for (const profile_entry& entry : plan.profile.tables) {
        const std::string title = item_title(entry.number);
        const auto read = plan.reads.find(entry.number);
        if (read == plan.reads.end()) {
            ++counts.not_compared;
            table_line(out, entry.number, title, "read-only, not compared");
            continue;
        }
        // Given no path to save to, the read command writes to its output stream. This one catches
        // the bytes, so they do not get among the lines of the comparison.
        std::ostringstream held;
        const register_result done = read->second.run(s, held, nullptr);
        result.records += done.records;
        // A register that holds no logo ("Логотип не запрограммирован!") differs from a
        // profile that does, in every record.
        const bool no_logo = entry.number == logo_table_number && !s.interrupted();
        // Returning here prints no counts, so a comparison that was cut short cannot be mistaken
        // for a complete one.
        if ((done.status != exit_ok && !no_logo) || s.interrupted()) {
            tell(s.ui,
                 tr("table {1} could not be read from the register", {table_name(entry.number)}));
            return result;
        }
        const std::string& file = plan.files.at(entry.number);
        compared_line(out, counts, entry.number, title,
                      entry.number == logo_table_number
                          ? compare_logos(file, held.str())
                          : compare_tables(file, held.str(), entry.number),
                      plan.details);
    }
    result.summary = counts.summary();
    out << result.summary << '\n';
    out.flush();
    result.status = counts.differ == 0 ? exit_ok : exit_failed;
    // The failed status above can mean only that tables differ. That is the answer of a finished
    // comparison, so the result is marked as one not to try again.
    result.retryable = false;
    return result;
}

// profile-diff DIR1 DIR2: two profiles, no register.
int diff_profiles(const invocation& call, std::ostream& out, std::ostream& err) {
    // console_platform needs a meter, but nothing is transferred here and nothing in this function
    // starts it.
    progress_meter no_meter(err, false);
    console_platform ui(err, no_meter);
    const fs::path first_dir = path_of_utf8(call.arguments.at(0));
    const fs::path second_dir = path_of_utf8(call.arguments.at(1));
    const std::optional<register_profile> first = checked_profile(ui, first_dir);
    // Checked even when the first profile was refused, so that one run shows the problems of both
    // folders.
    const std::optional<register_profile> second = checked_profile(ui, second_dir);
    if (!first || !second) {
        return exit_failed;
    }
    // The tables of both profiles, each once and in ascending order: 0 and 3 in one, 3 and 5 in
    // the other give 0, 3, 5.
    std::set<std::int32_t> numbers;
    for (const register_profile* profile : {&*first, &*second}) {
        for (const profile_entry& entry : profile->tables) {
            numbers.insert(entry.number);
        }
    }
    comparison_counts counts;
    bool one_sided = false; // a table only one of them holds
    const bool details = call.options.contains("details");
    for (const std::int32_t number : numbers) {
        const std::string title = item_title(number);
        const profile_entry* a = first->find(number);
        const profile_entry* b = second->find(number);
        // Asked before looking for tables that only one side holds. A read-only table missing from
        // one profile thus does not make the command fail, and the numbers that reach
        // compare_tables are known to the catalogue.
        if (!writable(number)) {
            ++counts.not_compared;
            table_line(out, number, title, "read-only, not compared");
            continue;
        }
        if (a == nullptr || b == nullptr) {
            ++counts.not_compared;
            // The table is counted as not compared, which alone would leave the exit status at
            // success. The flag brings the difference into it.
            one_sided = true;
            table_line(out, number, title,
                       a == nullptr ? "only in the second profile" : "only in the first profile");
            continue;
        }
        const std::optional<std::string> left = read_file_bytes(file_in(first_dir, *a));
        const std::optional<std::string> right = read_file_bytes(file_in(second_dir, *b));
        // A file that cannot be read ends the command without counts; the message names the first
        // profile's file if both are unreadable.
        if (!left || !right) {
            ui.show_message(
                cp(table_file_text::cannot_open_file) +
                file_name_text(!left ? file_in(first_dir, *a) : file_in(second_dir, *b)));
            return exit_failed;
        }
        compared_line(out, counts, number, title,
                      number == logo_table_number ? compare_logos(*left, *right)
                                                  : compare_tables(*left, *right, number),
                      details);
    }
    out << counts.summary() << '\n';
    out.flush();
    return counts.differ == 0 && !one_sided ? exit_ok : exit_failed;
}

// --- profile-write --------------------------------------------------------------------------

struct write_plan {
    std::vector<table_command> writes; // the logo, if written, last
    // --changed-only and --verify: the register's logo, read before and after its write.
    std::optional<register_command> logo_read;
    // The bytes of the profile's logo file, loaded whenever logo_read is set; the comparison with
    // the register needs both.
    std::string logo_file;
    // This flag and verify are also handed to each table's own write. In this plan they steer the
    // logo alone, whose write command knows neither.
    bool changed_only = false;
    bool verify = false;
    std::vector<std::int32_t> skipped; // read-only, or left out by --except
    // --backup DIR: the tables about to be written, read into a profile there first.
    std::optional<fs::path> backup;
    // With a backup folder this holds one read for each entry of writes, in the same order;
    // without one it has no tables.
    read_plan backup_reads;
};

// A profile of before-images in dir: "<ID>-profile-<yyyymmdd-hhmmss>", with "-2", "-3" ...
// when that name is taken, so that no earlier image is ever replaced.
fs::path backup_profile_path(const fs::path& dir, std::string_view identifier) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // Local time as eight digits, a dash and six digits: 15 characters and the closing null, which
    // fit in the 32.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = cp1251_to_utf8(identifier);
    // A slash in the identifier would otherwise split the name into a folder and a file.
    std::replace(name.begin(), name.end(), '/', '_');
    // Kept apart from path so that the loop replaces the number instead of adding to it: after
    // "-2" comes "-3", not "-2-3".
    const std::string base = name + "-profile-" + stamp;
    fs::path path = dir / path_of_utf8(base);
    std::error_code ec;
    for (int n = 2; fs::exists(path, ec) || ec; ++n) {
        ec.clear();
        path = dir / path_of_utf8(base + "-" + std::to_string(n));
    }
    return path;
}

// The logo as the register holds it is the profile's: nullopt when it could not be read.
std::optional<bool> logo_is_the_profiles(session& s, const write_plan& plan) {
    std::ostringstream held;
    // Needs plan.logo_read. prepare_profile_write sets it for --changed-only and --verify, the two
    // cases in which this is called.
    if (plan.logo_read->run(s, held, nullptr).status != exit_ok || s.interrupted()) {
        return std::nullopt;
    }
    return compare_logos(plan.logo_file, held.str()).empty();
}

// Saves the before-images if asked to, then runs the writes in the order of the plan. A table that
// fails does not stop the ones after it; an interruption does, and the rest then count as failed.
// Every planned write ends in exactly one of the three lists, from which the summary is made, and
// an empty list of failures decides the exit status.
register_result profile_write_register(session& s, std::ostream& out, const write_plan& plan) {
    register_result result;
    if (!s.connect_register()) {
        return result;
    }
    std::vector<std::int32_t> written;
    std::vector<std::int32_t> failed;
    std::vector<std::int32_t> skipped = plan.skipped;
    const auto say = [&s](const std::string& line) {
        // Takes the progress line away first, so the message does not run into it.
        s.meter.clear_line();
        s.err() << "kaltrix-cli: " << line << '\n';
    };
    if (plan.backup) {
        const fs::path image = backup_profile_path(*plan.backup, s.display.identifier_text());
        // Has to succeed before the first write, as the records it saves are the ones about to be
        // replaced. If it fails, all planned tables are listed as failed, so that the summary
        // accounts for each, and the command ends. The records read for the backup are not added
        // to the result's count.
        if (profile_read_register(s, out, plan.backup_reads, image).status != exit_ok ||
            s.interrupted()) {
            say(tr("the tables before the write could not be saved; nothing written"));
            for (const table_command& write : plan.writes) {
                failed.push_back(write.number);
            }
            result.summary = tr("written: {1}; skipped: {2}; failed: {3}",
                                {joined(written), joined(skipped), joined(failed)});
            return result;
        }
        say(tr("the tables before the write are in {1}", {utf8_of(image)}));
    }
    for (const table_command& write : plan.writes) {
        // A connection lost or a stop leaves the rest unwritten.
        if (s.interrupted()) {
            failed.push_back(write.number);
            continue;
        }
        const bool logo = write.number == logo_table_number;
        // A register without a logo, or whose logo could not be read, gets it written.
        if (logo && plan.changed_only && logo_is_the_profiles(s, plan).value_or(false)) {
            say(tr("the logo is the profile's already, not written"));
            skipped.push_back(write.number);
            continue;
        }
        const register_result done = write.command.run(s, out, nullptr);
        result.records += done.records;
        bool ok = done.status == exit_ok && !s.interrupted();
        // The table writes verify themselves; the logo is read back here.
        if (ok && logo && plan.verify) {
            const std::optional<bool> same = logo_is_the_profiles(s, plan);
            if (!same) {
                say(tr("the logo written could not be read back"));
            } else if (!*same) {
                say(tr("the logo differs after the write from the profile's"));
            }
            // A logo that could not be read back is treated like one that differs: the write was
            // accepted but not confirmed, so the table goes to the failed ones.
            ok = same.value_or(false);
        }
        (ok ? written : failed).push_back(write.number);
    }
    // A logo found unchanged was added at the end of the plan's own list, so the numbers are put
    // in order again.
    std::sort(skipped.begin(), skipped.end());
    result.summary = tr("written: {1}; skipped: {2}; failed: {3}",
                        {joined(written), joined(skipped), joined(failed)});
    if (!failed.empty()) {
        say(tr("tables not written: {1}", {joined(failed)}));
    }
    // Skipped tables do not make the command fail. One failed table does, even when all the others
    // were written.
    result.status = failed.empty() ? exit_ok : exit_failed;
    return result;
}

fs::path profile_dir_argument(const invocation& call) {
    return path_of_utf8(call.arguments.at(0));
}

} // namespace

// Reads words separated by commas, ignoring spaces around them. "0,3,5-10,logo" asks for tables 0
// and 3, whatever the catalogue has from 5 to 10, and the logo; repeated numbers fall together in
// the set. A single number must be in the catalogue, while a range needs just one table inside it.
// The option's name is used only in the refusals.
std::set<std::int32_t> parse_table_list(std::string_view list, std::string_view option) {
    // Throws each time, so the code after a call can take the word as valid. The callers pass an
    // untranslated text marked with N_, which is translated here.
    const auto refuse = [option](std::string_view word, const char* why) {
        throw usage_error(tr(why, {option, escape_controls(word)}));
    };
    const auto number_of = [&](std::string_view word) {
        std::int32_t number = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
        // from_chars stops at the first character that does not belong to the number, so the end
        // is checked as well: "3x" gives 3 but stops early and is refused. A number too large for
        // 32 bits is reported through error.
        if (word.empty() || error != std::errc() || end != word.data() + word.size()) {
            refuse(word, N_("--{1}: '{2}' is no table number, range or 'logo'"));
        }
        return number;
    };
    const catalogue tables;
    std::set<std::int32_t> numbers;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view word = list.substr(0, comma);
        // Removes the word together with its comma. In "3," nothing is left after that and the
        // loop ends, while in "3,,5" the empty word in the middle reaches number_of and is
        // refused.
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        while (!word.empty() && word.front() == ' ') {
            word.remove_prefix(1);
        }
        while (!word.empty() && word.back() == ' ') {
            word.remove_suffix(1);
        }
        if (word == "logo") {
            numbers.insert(logo_table_number);
            continue;
        }
        // Starts at the second character, so that "-5" is taken as one number, which then has to
        // be in the catalogue, and not as a range without a beginning.
        const std::size_t dash = word.find('-', 1);
        if (dash == std::string_view::npos) {
            const std::int32_t number = number_of(word);
            if (tables.find_number(number) == nullptr) {
                refuse(word, N_("--{1}: '{2}' is no table of the catalogue"));
            }
            numbers.insert(number);
            continue;
        }
        const std::int32_t low = number_of(word.substr(0, dash));
        const std::int32_t high = number_of(word.substr(dash + 1));
        bool any = false;
        // Goes through the catalogue's entries instead of counting from low to high, so gaps and
        // very wide ranges do no harm. A reversed range such as 10-5 matches no entry and is
        // refused below.
        for (const catalogue_entry& entry : catalogue_entries()) {
            if (entry.table_number >= low && entry.table_number <= high) {
                numbers.insert(entry.table_number);
                any = true;
            }
        }
        if (!any) {
            refuse(word, N_("--{1}: '{2}' holds no table of the catalogue"));
        }
    }
    // Reached with an empty list: each word that was accepted has put in at least one number.
    if (numbers.empty()) {
        throw usage_error(tr("--{1} names no table", {option}));
    }
    return numbers;
}

// Without --tables the whole catalogue is wanted. Each table becomes a prepared single-table read,
// and the first one refused gives up the command before a register is connected.
std::optional<register_command> prepare_profile_read(const invocation& call, platform& ui) {
    std::set<std::int32_t> wanted;
    const catalogue tables;
    if (call.options.contains("tables")) {
        wanted = parse_table_list(call.option("tables"), "tables");
    } else {
        for (const catalogue_entry& entry : catalogue_entries()) {
            wanted.insert(entry.table_number);
        }
    }
    auto plan = std::make_shared<read_plan>();
    for (const std::int32_t number : wanted) {
        // Leaves out tables whose first flag is zero, also when --tables names them. The logo is
        // passed over because it is added after the loop, which makes it the last. The lookup is
        // not checked for null, since the numbers come from the catalogue or were compared with it
        // by parse_table_list.
        if (number == logo_table_number || tables.find_number(number)->get_first_flag() == 0) {
            continue;
        }
        std::optional<register_command> read =
            prepare_read(table_call(call, {std::to_string(number)}), ui);
        if (!read) {
            refused_table(ui, number);
            return std::nullopt;
        }
        plan->tables.push_back({number, std::move(*read)});
    }
    if (wanted.contains(logo_table_number)) {
        std::optional<register_command> read = prepare_logo_read(table_call(call, {}), ui);
        if (!read) {
            refused_table(ui, logo_table_number);
            return std::nullopt;
        }
        plan->tables.push_back({logo_table_number, std::move(*read)});
    }
    // Stays empty without --out. The command then depends on the path it is given when run, which
    // it prefers to this one in any case.
    std::optional<fs::path> dir;
    if (call.options.contains("out")) {
        dir = path_of_utf8(call.option("out"));
        // Found out before connecting, so that no time goes into reading tables that could not be
        // saved under this name.
        if (!profile_folder_replaceable(*dir)) {
            tell(ui, tr("no profile can be saved as {1}: it is there and holds no profile, or its "
                        "folder takes no new folder",
                        {call.option("out")}));
            return std::nullopt;
        }
    }
    // The command owns the plan through a shared pointer to const: copies of it use the same plan,
    // and no run can change it for the next.
    register_command command{[plan = std::shared_ptr<const read_plan>(std::move(plan)),
                              dir](session& s, std::ostream& out, const fs::path* save_to) {
                                 return profile_read_register(s, out, *plan,
                                                              save_to != nullptr ? *save_to : *dir);
                             },
                             {}};
    // The path this command saves to is a folder, not a single file.
    command.saves_folder = true;
    return command;
}

std::optional<register_command> prepare_profile_diff(const invocation& call, platform& ui) {
    // run_profile_diff handles two folders itself, so a call with two gets this refusal only when
    // it comes here by another way.
    if (call.arguments.size() != 1) {
        throw usage_error(tr("'profile-diff DIR1 DIR2' compares two profiles, without a register"));
    }
    const fs::path dir = profile_dir_argument(call);
    std::optional<register_profile> profile = checked_profile(ui, dir);
    if (!profile) {
        return std::nullopt;
    }
    auto plan = std::make_shared<diff_plan>();
    plan->details = call.options.contains("details");
    for (const profile_entry& entry : profile->tables) {
        // Gets neither bytes nor a read. profile_diff_register finds no read for it and reports it
        // as read-only.
        if (!writable(entry.number)) {
            continue;
        }
        // Loaded now, so that a missing file is noticed before connecting and each run of the
        // command compares with the same bytes.
        std::optional<std::string> bytes = read_file_bytes(file_in(dir, entry));
        if (!bytes) {
            ui.show_message(cp(table_file_text::cannot_open_file) +
                            file_name_text(file_in(dir, entry)));
            return std::nullopt;
        }
        std::optional<register_command> read;
        if (entry.number == logo_table_number) {
            read = prepare_logo_read(table_call(call, {}), ui);
        } else if (entry.records > 0) {
            // Limited to the records the profile has: for 20 of them "to" is 20, so what the
            // register holds beyond record 20 is not read and cannot count as a difference.
            read = prepare_read(table_call(call, {std::to_string(entry.number)},
                                           {{"to", std::to_string(entry.records)}}),
                                ui);
        } else {
            continue; // nothing of it to compare; shown as the same
        }
        if (!read) {
            refused_table(ui, entry.number);
            return std::nullopt;
        }
        plan->files.emplace(entry.number, std::move(*bytes));
        plan->reads.emplace(entry.number, std::move(*read));
    }
    // Moved only after the loop, which walks the tables of this very profile.
    plan->profile = std::move(*profile);
    return register_command{[plan = std::shared_ptr<const diff_plan>(std::move(plan))](
                                session& s, std::ostream& out, const fs::path*) {
                                return profile_diff_register(s, out, *plan);
                            },
                            {}};
}

// Turns each table to be written into a prepared write and, with --backup, into a read of the same
// records. The whole profile passes through this before connecting, so a file that is refused
// stops the command while nothing has been sent. The order in which writes is filled is the order
// in which the register gets the tables.
std::optional<register_command> prepare_profile_write(const invocation& call, platform& ui) {
    const fs::path dir = profile_dir_argument(call);
    const std::set<std::int32_t> except = call.options.contains("except")
                                              ? parse_table_list(call.option("except"), "except")
                                              : std::set<std::int32_t>{};
    auto plan = std::make_shared<write_plan>();
    // Without this, a register that has no logo would fail the backup, and with it the whole
    // write.
    plan->backup_reads.leaves_out_absent = true;
    plan->changed_only = call.options.contains("changed-only");
    plan->verify = call.options.contains("verify");
    if (call.options.contains("backup")) {
        plan->backup = path_of_utf8(call.option("backup"));
        // Refused before connecting: a write whose before-images have nowhere to go.
        std::error_code error;
        if (!fs::is_directory(*plan->backup, error)) {
            throw usage_error(tr("--backup: no folder '{1}'", {call.option("backup")}));
        }
    }
    const std::optional<register_profile> profile = checked_profile(ui, dir);
    if (!profile) {
        return std::nullopt;
    }
    std::vector<std::int32_t> read_only;
    std::map<std::string, std::string, std::less<>> flags;
    // Only the flags actually given are handed on. Their value is empty because their presence is
    // what counts.
    for (const char* flag : {"gather", "changed-only", "verify"}) {
        if (call.options.contains(flag)) {
            flags.emplace(flag, "");
        }
    }
    for (const profile_entry& entry : profile->tables) {
        // Asked before the read-only check, so a table the user left out is not also named in the
        // read-only message.
        if (except.contains(entry.number)) {
            plan->skipped.push_back(entry.number);
            continue;
        }
        if (!writable(entry.number)) {
            read_only.push_back(entry.number);
            plan->skipped.push_back(entry.number);
            continue;
        }
        const std::string file = utf8_of(file_in(dir, entry));
        if (entry.number == logo_table_number) {
            continue; // last, below
        }
        // Such a table goes into neither writes nor skipped, so the summary does not name it.
        if (entry.records == 0) {
            continue; // a table of no records leaves nothing to write
        }
        // A fresh copy for each table. emplace() does not replace a key that is there, so with one
        // shared map each table would keep the file and the range of the first.
        auto options = flags;
        options.emplace("in", file);
        options.emplace("from", "1");
        // Covers exactly the records the profile holds: an entry of 40 records is written from 1
        // to 40.
        options.emplace("to", std::to_string(entry.records));
        // A profile's empty table is what its register held, not a file emptied by mistake.
        options.emplace("allow-empty", "");
        std::optional<register_command> write =
            prepare_write(table_call(call, {std::to_string(entry.number)}, std::move(options)), ui);
        if (!write) {
            refused_table(ui, entry.number);
            return std::nullopt;
        }
        plan->writes.push_back({entry.number, std::move(*write)});
        // The before-image holds what the write overwrites: the same records.
        if (plan->backup) {
            std::optional<register_command> read =
                prepare_read(table_call(call, {std::to_string(entry.number)},
                                        {{"to", std::to_string(entry.records)}}),
                             ui);
            if (!read) {
                refused_table(ui, entry.number);
                return std::nullopt;
            }
            plan->backup_reads.tables.push_back({entry.number, std::move(*read)});
        }
    }
    // Added after the loop, so the logo follows all other tables in writes and in the backup
    // reads.
    if (const profile_entry* logo = profile->find(logo_table_number);
        logo != nullptr && !except.contains(logo_table_number)) {
        const fs::path file = file_in(dir, *logo);
        // Opens the picture now, before connecting. No width or height is passed, so the logo
        // takes the size of the profile's picture, and without fit or crop a picture larger than
        // the logo is refused.
        std::optional<register_command> write =
            prepare_logo_write(table_call(call, {}, {{"in", utf8_of(file)}}), ui);
        if (!write) {
            refused_table(ui, logo_table_number);
            return std::nullopt;
        }
        if (plan->changed_only || plan->verify || plan->backup) {
            // One prepared read serves three purposes: the comparison before the write, the check
            // after it and the before-image.
            plan->logo_read = prepare_logo_read(table_call(call, {}), ui);
            if (!plan->logo_read) {
                refused_table(ui, logo_table_number);
                return std::nullopt;
            }
            // If the file cannot be read, the bytes are empty. compare_logos does not find those
            // the same as any logo, so the logo is not skipped as unchanged and does not pass the
            // check after the write.
            plan->logo_file = read_file_bytes(file).value_or("");
        }
        if (plan->backup) {
            // Copied, not moved, because logo_read is still needed for the comparisons around the
            // write.
            plan->backup_reads.tables.push_back({logo_table_number, *plan->logo_read});
        }
        plan->writes.push_back({logo_table_number, std::move(*write)});
    }
    // All of them in one message, shown only once no table of the profile has been refused.
    if (!read_only.empty()) {
        tell(ui, tr("read-only, not written: {1}", {joined(read_only)}));
    }
    return register_command{[plan = std::shared_ptr<const write_plan>(std::move(plan))](
                                session& s, std::ostream& out, const fs::path*) {
                                return profile_write_register(s, out, *plan);
                            },
                            {}};
}

int run_profile_read(const invocation& call, std::ostream& out, std::ostream& err) {
    // Checked here because prepare_profile_read accepts a call without it and leaves the folder to
    // the path given at the run.
    if (!call.options.contains("out")) {
        throw usage_error(tr("'profile-read' needs --out DIR"));
    }
    return run_on_register(call, out, err, prepare_profile_read);
}

int run_profile_diff(const invocation& call, std::ostream& out, std::ostream& err) {
    // Two folders are compared without going through run_on_register, so no connection is made.
    if (call.arguments.size() == 2) {
        return diff_profiles(call, out, err);
    }
    return run_on_register(call, out, err, prepare_profile_diff);
}

int run_profile_write(const invocation& call, std::ostream& out, std::ostream& err) {
    return run_on_register(call, out, err, prepare_profile_write);
}

} // namespace kaltrix::cli
