/*
 * Keeps each register's tables in memory and carries them between record texts, state files and
 * profile folders. Registers start from process-wide blank or sample tables that they share, and a
 * table is copied only when a register first writes to it. A new register is filled completely
 * before it enters the map of registers, so connection threads do not meet a half-built one. Later
 * operations look the register up under the store's lock, let that lock go and then take the
 * register's own mutex. Records are numbered from 1 but rows are indexed from 0, hence the record
 * - 1 throughout.
 */
#include "relay-sim/register_store.h"

#include "app/register_profile.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "base/version.h"
#include "editor/table_file.h"
#include "logo/logo_codec.h"
#include "logo/mono_bmp.h"
#include "relay-sim/sample_data.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kaltrix::sim {

namespace {

constexpr int logo_table = 136;
constexpr int logo_values_per_record = 24;

// Every catalogue table, empty, as a fresh register holds it; built once.
const std::map<int, t>& blank_tables() {
    // Initialised on the first call; the language makes other threads calling at the same time
    // wait until the map is complete. It is const from then on, so it can be read without a lock.
    static const std::map<int, t> tables = [] {
        std::map<int, t> result;
        const catalogue cat;
        for (const catalogue_entry& entry : catalogue_entries()) {
            const t* table = cat.find_number(entry.table_number);
            if (table == nullptr) {
                continue;
            }
            if (entry.table_number == logo_table) {
                // The register keeps 24 byte values per logo record.
                t logo(table->get_first_flag(), table->get_write_permitted(),
                       table->get_third_flag(), table->get_fourth_flag(), table->get_record_count(),
                       logo_values_per_record, logo_table, table->get_batch_read());
                for (int k = 0; k < logo_values_per_record; ++k) {
                    logo.set_title(k, table->get_title(0));
                    // A flag other than "1" makes empty_field give "0", so a logo record never
                    // written reads as 24 zeros.
                    logo.set_flag(k, "");
                }
                result.insert_or_assign(entry.table_number, std::move(logo));
            } else {
                result.insert_or_assign(entry.table_number, *table);
            }
        }
        return result;
    }();
    return tables;
}

// The pointer leads into the static map, so it stays valid for the whole run; null means that no
// register has such a table.
const t* blank_table(int table) {
    const auto& tables = blank_tables();
    auto it = tables.find(table);
    return it == tables.end() ? nullptr : &it->second;
}

// What a never-written cell reads as.
std::string empty_field(const t& table, int column) {
    return table.get_flag(column) == "1" ? std::string() : std::string("0");
}

// Built for every record of every read answer: appended in place, no field copied.
std::string text_of(const t& table, int record) {
    // Each item, the last one too, is closed by ";". Record 3 of a table numbered 12 with two
    // unflagged columns and no stored row gives "12;3;0;0;".
    std::string text = std::to_string(table.get_table_number());
    text += ';';
    text += std::to_string(record);
    text += ';';
    const int columns = table.get_column_count();
    const t_base* row = table.find_row(record - 1);
    for (int k = 0; k < columns; ++k) {
        if (row != nullptr) {
            text += row->cell(k);
        } else {
            text += empty_field(table, k);
        }
        text += ';';
    }
    return text;
}

// Replaces the whole record, not just the fields given: with three unflagged columns, the single
// field "5" is stored as 5, 0, 0 whatever was there before, and of five fields the last two are
// dropped. A record number out of range returns false and leaves the table as it was. Callers must
// pass a table that is theirs alone to change.
bool store_row(t& table, int record, const std::vector<std::string>& fields) {
    if (record < 1 || record > table.get_record_count()) {
        return false;
    }
    const int columns = table.get_column_count();
    t_base row(columns);
    for (int k = 0; k < columns; ++k) {
        const auto index = static_cast<std::size_t>(k);
        row.set_cell(k, index < fields.size() ? fields[index] : empty_field(table, k));
    }
    table.put_row(record - 1, std::move(row));
    return true;
}

} // namespace

bool valid_device_id(const std::string& id) {
    if (id.empty() || id.size() > max_device_id_length || id == "." || id == "..") {
        return false;
    }
    // The explicit length 3 is what puts the zero byte into the set; built from the literal alone,
    // the string would end before it. Separators are refused because the identifier becomes a
    // folder name in state_file.
    return id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

int register_columns(int table) {
    const t* blank = blank_table(table);
    return blank != nullptr ? blank->get_column_count() : -1;
}

// While own_ is null, data_ may be shared with other registers and with the starting tables, so
// the first write makes a copy. The pointer own_ is taken before the move, which leaves copy
// empty. A reference got from get() before this first call still shows the old shared table, so
// fetch it again afterwards. Once a register is in use, its mutex must be held here.
t& register_store::table_slot::writable() {
    if (own_ == nullptr) {
        auto copy = std::make_shared<t>(*data_);
        own_ = copy.get();
        data_ = std::move(copy);
    }
    return *own_;
}

// Puts a finished table in place without first copying the shared one, as writable() would. With
// own_ set, later writes go straight into this table.
void register_store::table_slot::replace(t table) {
    auto fresh = std::make_shared<t>(std::move(table));
    own_ = fresh.get();
    data_ = std::move(fresh);
}

// Built once and shared, since a fleet (or a fuzz run) starts thousands of registers.
const std::map<int, register_store::table_slot>& register_store::starting_tables(bool sample) {
    // Takes the map by value: the blank tables are copied in, since their original is still
    // needed, while the sample tables are moved in. The resulting slots have no own_, so whichever
    // register writes first makes its own copy.
    const auto shared = [](std::map<int, t> tables) {
        std::map<int, table_slot> slots;
        for (auto& [number, table] : tables) {
            slots.emplace(number, std::make_shared<const t>(std::move(table)));
        }
        return slots;
    };
    static const std::map<int, table_slot> blank = shared(blank_tables());
    static const std::map<int, table_slot> with_sample = [&shared] {
        std::map<int, t> tables = blank_tables();
        // Sample records for a table the catalogue lacks are passed over, and so are those with a
        // record number out of range, since the result of store_row is not looked at.
        for (const record_write& w : sample_records()) {
            auto it = tables.find(w.table);
            if (it != tables.end()) {
                store_row(it->second, w.record, w.fields);
            }
        }
        return shared(std::move(tables));
    }();
    return sample ? with_sample : blank;
}

register_store::register_store(std::filesystem::path state_dir)
    : state_dir_(std::move(state_dir)) {}

void register_store::add_device(const std::string& id, bool sample) {
    if (!valid_device_id(id)) {
        throw std::invalid_argument("not a usable device identifier: \"" + cp1251_to_utf8(id) +
                                    "\"");
    }
    // Filled without any lock, as no other thread can reach it before it is put into registers_
    // below. Copying the starting tables copies only slots, not the rows behind them.
    auto reg = std::make_shared<device_register>();
    reg->tables = starting_tables(sample);
    if (!state_dir_.empty()) {
        load_state(id, *reg);
    }
    const std::unique_lock lock(mutex_);
    // When the identifier was already there, threads that found the old register keep it alive
    // through their shared_ptr and finish their work on it; later lookups get the new one.
    registers_.insert_or_assign(id, std::move(reg));
}

void register_store::add_device_from_profile(const std::string& id,
                                             const std::filesystem::path& dir) {
    if (!valid_device_id(id)) {
        throw std::invalid_argument("not a usable device identifier: \"" + cp1251_to_utf8(id) +
                                    "\"");
    }
    const profile_reading reading = load_profile(dir);
    if (!reading.profile) {
        throw std::invalid_argument(reading.problem);
    }
    auto reg = std::make_shared<device_register>();
    reg->tables = starting_tables(false);
    for (const profile_entry& entry : reading.profile->tables) {
        const std::filesystem::path file = dir / path_of_utf8(entry.file);
        const std::optional<std::string> bytes = read_file_bytes(file);
        t& table = reg->tables.at(entry.number).writable();
        if (entry.number == logo_table) {
            const std::optional<logo_dots> dots = bytes ? decode_mono_bmp(*bytes) : std::nullopt;
            if (!dots) {
                throw std::invalid_argument(utf8_of(file) + " is no 1-bit BMP file");
            }
            // A picture that needs more records than the table has is cut off at the table's last
            // record.
            const int records =
                std::min(logo_record_count(dots->width, dots->height), table.get_record_count());
            for (int k = 1; k <= records; ++k) {
                // "v1;...;v24;" as a write record carries them.
                const std::string text = pack_logo_record(*dots, k);
                std::vector<std::string> fields;
                // Every value ends in ";", so find succeeds on each pass. "12;0;255;" gives "12"
                // from 0 to 2, "0" from 3 to 4 and "255" from 5 to 8; then at is 9, the length,
                // and the loop ends.
                for (std::size_t at = 0; at < text.size();) {
                    const std::size_t end = text.find(';', at);
                    fields.push_back(text.substr(at, end - at));
                    at = end + 1;
                }
                store_row(table, k, fields);
            }
            continue;
        }
        // Each record as the profile's register read it, empty cells included.
        parse_table_file(
            bytes.value_or(""), table.get_column_count(), entry.records,
            [&table](int index, t_base&& row) { table.put_row(index, std::move(row)); });
    }
    // Writes the profile's contents out as state files, so that a later add_device with the same
    // state folder finds them. The register is not in registers_ yet, so its tables are read
    // without its mutex.
    if (!state_dir_.empty()) {
        for (const auto& [number, slot] : reg->tables) {
            save_table(id, slot.get());
        }
    }
    const std::unique_lock lock(mutex_);
    registers_.insert_or_assign(id, std::move(reg));
}

// Everything is written to the folder's temporary place and put at dir only by commit() at the
// very end; each earlier return leaves before that.
bool register_store::save_profile(const std::string& id, const std::filesystem::path& dir) const {
    register_profile profile{id, version_number, profile_time_now(), {}};
    profile_folder folder(dir);
    if (!folder.create()) {
        return false;
    }
    const catalogue cat;
    {
        const std::shared_ptr<device_register> reg = find(id);
        if (!reg) {
            return false;
        }
        // Held over all the tables, so that the profile shows the register at one moment; requests
        // to this register wait meanwhile, those to others do not.
        const std::lock_guard lock(reg->mutex);
        for (const auto& [number, slot] : reg->tables) {
            const t& table = slot.get();
            // The profile entry is made from the catalogue's own table, because the register's
            // logo table has been rebuilt with 24 columns. The lookup finds every number here,
            // since blank_tables() left out those the catalogue could not find.
            const t& listed = *cat.find_number(number);
            std::string bytes;
            std::int32_t records = table.get_record_count();
            if (number == logo_table) {
                // The logo as big as the receipt parameters say, as a read of it gives it.
                const std::optional<receipt_parameters> size = parse_receipt_parameters(
                    text_of(reg->tables.at(receipt_parameters_table_number).get(),
                            receipt_parameters_record_number));
                if (!size || size->width < 1 || size->height < 1 || size->width > logo_max_width ||
                    size->height > logo_max_height) {
                    continue; // no logo programmed
                }
                logo_dots dots(size->width, size->height);
                // Replaces the table's full record count by the number of records a logo of this
                // size takes, which is also what the profile entry then states.
                records = logo_record_count(size->width, size->height);
                // Record k holds the dots from (k - 1) * logo_dots_per_record on: record 1 starts
                // at dot 0, record 3 at twice that constant. The product is formed in 64 bits.
                for (int k = 1; k <= records; ++k) {
                    unpack_logo_record(text_of(table, k),
                                       std::int64_t{k - 1} * logo_dots_per_record, dots);
                }
                bytes = encode_mono_bmp(dots);
            } else {
                // What a read gives: never-written records as they read, not as blanks, and
                // nothing beyond the columns a read fills.
                table_file_writer lines(table.get_column_count(), records);
                // One row serves all records; the inner loop sets every cell each time, so nothing
                // of the previous record stays behind.
                t_base row(table.get_column_count());
                for (int k = 1; k <= records; ++k) {
                    const t_base* stored = table.find_row(k - 1);
                    for (int c = 0; c < table.get_column_count(); ++c) {
                        row.set_cell(c, c >= read_record_items ? std::string()
                                        : stored != nullptr    ? stored->cell(c)
                                                               : empty_field(table, c));
                    }
                    lines.add_line(&row);
                }
                bytes = lines.take();
            }
            profile.tables.push_back(profile_entry_of(listed, records));
            if (!write_file_replacing(folder.temporary() / path_of_utf8(profile.tables.back().file),
                                      bytes)) {
                return false;
            }
        }
    }
    // The profile's ini file goes last, after all the tables it lists, and commit() runs only if
    // it was written.
    return write_file_replacing(folder.temporary() / std::string(profile_ini_name),
                                format_profile_ini(profile)) &&
           folder.commit();
}

// The store's lock covers just the lookup. The caller still has to lock the register's mutex
// before touching its tables, and a null result means an unknown identifier.
std::shared_ptr<register_store::device_register> register_store::find(const std::string& id) const {
    const std::shared_lock lock(mutex_);
    auto it = registers_.find(id);
    return it == registers_.end() ? nullptr : it->second;
}

bool register_store::has_device(const std::string& id) const {
    const std::shared_lock lock(mutex_);
    return registers_.count(id) != 0;
}

// Returns a copy of the identifiers, in the map's byte order; registers added after the call are
// not in it.
std::vector<std::string> register_store::devices() const {
    const std::shared_lock lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, reg] : registers_) {
        ids.push_back(id);
    }
    return ids;
}

std::optional<std::vector<std::string>> register_store::read_record(const std::string& id,
                                                                    int table, int record) const {
    const std::shared_ptr<device_register> reg = find(id);
    if (!reg) {
        return std::nullopt;
    }
    const std::lock_guard lock(reg->mutex);
    auto tab = reg->tables.find(table);
    if (tab == reg->tables.end() || record < 1 || record > tab->second.get().get_record_count()) {
        return std::nullopt;
    }
    const t& data = tab->second.get();
    std::vector<std::string> fields;
    const t_base* row = data.find_row(record - 1);
    for (int k = 0; k < data.get_column_count(); ++k) {
        fields.push_back(row != nullptr ? row->cell(k) : empty_field(data, k));
    }
    return fields;
}

std::vector<std::string> register_store::record_texts(const std::string& id, int table,
                                                      long long first, long long count,
                                                      std::size_t byte_budget) const {
    std::vector<std::string> texts;
    const std::shared_ptr<device_register> reg = find(id);
    if (!reg) {
        return texts;
    }
    const std::lock_guard lock(reg->mutex);
    auto tab = reg->tables.find(table);
    if (tab == reg->tables.end()) {
        return texts;
    }
    const t& data = tab->second.get();
    // first + count, kept from overflowing for the largest numbers a request may carry.
    const long long last = count > 0 && first > std::numeric_limits<long long>::max() - count
                               ? std::numeric_limits<long long>::max()
                               : first + std::max(count, 0LL);
    std::size_t used = 0;
    // Both ends count: first 5 and count 2 give records 5, 6 and 7, and a count of 0 or less gives
    // just the record first. Numbers below 1 are skipped, so first 0 and count 2 give records 1
    // and 2. Stopping at the table's record count also keeps r within int for the cast, even when
    // last is the largest long long.
    for (long long r = std::max(first, 1LL); r <= last && r <= data.get_record_count(); ++r) {
        std::string text = text_of(data, static_cast<int>(r));
        // With a budget of 20 and texts of 9 bytes, the first two take 10 each and fit exactly;
        // the third would make 30 and ends the list. If even the first text is too long, the
        // result is empty.
        if (used + text.size() + 1 > byte_budget) {
            break;
        }
        used += text.size() + 1;
        texts.push_back(std::move(text));
    }
    return texts;
}

int register_store::write_records(const std::string& id, const std::vector<record_write>& records) {
    const std::shared_ptr<device_register> reg = find(id);
    if (!reg) {
        return 0;
    }
    // Held for the whole batch and the saving, so a reader sees all of it or nothing, and state
    // files are written in the same order as the changes.
    const std::lock_guard lock(reg->mutex);
    int stored = 0;
    std::vector<int> changed;
    for (const record_write& w : records) {
        auto tab = reg->tables.find(w.table);
        if (tab == reg->tables.end() || !store_row(tab->second.writable(), w.record, w.fields)) {
            continue;
        }
        ++stored;
        // Each changed table is noted once, so a batch with two records for one table and one for
        // another saves two files, not three. Tables where nothing was stored are not saved.
        if (std::find(changed.begin(), changed.end(), w.table) == changed.end()) {
            changed.push_back(w.table);
        }
    }
    if (!state_dir_.empty()) {
        for (int table : changed) {
            save_table(id, reg->tables.at(table).get());
        }
    }
    // Counts what is stored in memory; a state file that could not be written is reported by
    // save_table on stderr and does not lower the number.
    return stored;
}

bool register_store::write_record(const std::string& id, int table, int record,
                                  std::vector<std::string> fields) {
    return write_records(id, {record_write{table, record, std::move(fields)}}) == 1;
}

std::filesystem::path register_store::state_file(const std::string& id, int table) const {
    // For the identifier "A1" and table 136 this is A1/136.txt below the state folder. Identifiers
    // are held in code page 1251 and turned into UTF-8 for the folder name.
    return state_dir_ / cp1251_to_utf8(id) / (std::to_string(table) + ".txt");
}

// Called before the register is shared with other threads, so it takes no lock. A table whose file
// is missing or cannot be read keeps its starting contents, blank or sample.
void register_store::load_state(const std::string& id, device_register& reg) const {
    for (auto& [number, slot] : reg.tables) {
        const std::filesystem::path path = state_file(id, number);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            continue;
        }
        const std::optional<std::string> bytes = read_file_bytes(path);
        if (!bytes) {
            std::fprintf(stderr, "kaltrix-relay-sim: cannot read %s\n", path.string().c_str());
            continue;
        }
        // The file holds the whole table: it replaces what the sample put there.
        t fresh = *blank_table(number);
        parse_table_file(*bytes, fresh.get_column_count(), fresh.get_record_count(),
                         [&fresh](int index, t_base&& row) {
                             // A line of bare separators is a record never written.
                             if (!row.cells().empty()) {
                                 // Skipping such a line leaves the record without a row, so it
                                 // goes on reading as empty_field says, "0" in unflagged columns.
                                 // A profile's empty rows are stored instead, and read as empty.
                                 fresh.put_row(index, std::move(row));
                             }
                         });
        slot.replace(std::move(fresh));
    }
}

// Needs the table kept still by the caller: write_records holds the register's mutex, and
// add_device_from_profile calls this before the register is shared. Failure is only reported, so
// serving goes on from memory.
void register_store::save_table(const std::string& id, const t& table) const {
    if (table.rows().empty()) {
        return;
    }
    const std::filesystem::path path = state_file(id, table.get_table_number());
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The highest row index plus one is the last record number ever stored: with rows 0 and 4 the
    // file covers records 1 to 5. The early return above guarantees that there is a last row to
    // look at.
    const int last = table.rows().rbegin()->first + 1;
    if (ec || !write_file_replacing(path, format_table_file(table, 1, last))) {
        std::fprintf(stderr, "kaltrix-relay-sim: cannot save %s\n", path.string().c_str());
    }
}

} // namespace kaltrix::sim
