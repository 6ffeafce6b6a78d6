#pragma once
// The emulated registers, by device identifier. Each holds every catalogue table with its
// record count and columns; a record never written reads as empty fields ("0", or "" in a
// flagged column). With a state folder each register's tables live in table text files,
// <state>/<device>/<table>.txt, written after every change and read when the register is added.
// Every operation is safe to call from several connection threads at once.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "relay-sim/record_write.h"
#include "tables/table.h"

namespace kaltrix::sim {

// The longest identifier a client can send: its message has nine bytes.
inline constexpr std::size_t max_device_id_length = 9;

// A device identifier that can name a register (and a state folder): 1 ... 9 bytes, no zero
// byte, no "/" or "\", not "." or "..".
bool valid_device_id(const std::string& id);

// The column count a register keeps for a table, or -1 when the catalogue has no such table.
// The logo table 136 keeps 24 values per record although the catalogue shows it as one column.
int register_columns(int table);

class register_store {
public:
    // An empty state folder keeps everything in memory.
    explicit register_store(std::filesystem::path state_dir = {});
    register_store(const register_store&) = delete;
    register_store& operator=(const register_store&) = delete;

    // Adds a register (or starts it afresh): every table empty, then, with sample, the sample
    // data set, then whatever the state folder holds for it (a table's file replaces that
    // table). Throws std::invalid_argument for an identifier valid_device_id refuses.
    void add_device(const std::string& id, bool sample = false);
    // Adds a register (or starts it afresh) from a profile folder: every table empty, then
    // every table the profile holds from its file, the logo from its 1-bit BMP. Throws
    // std::invalid_argument for an identifier valid_device_id refuses and for a profile that
    // is incomplete or whose file does not fit its table.
    void add_device_from_profile(const std::string& id, const std::filesystem::path& dir);
    // The register's every table and its logo saved as a profile folder (a profile already
    // there replaced whole); false, with nothing changed at dir, when it cannot be saved.
    bool save_profile(const std::string& id, const std::filesystem::path& dir) const;
    bool has_device(const std::string& id) const;
    std::vector<std::string> devices() const;

    // A record's fields as a read answer carries them; nullopt when the device, the table or
    // the record does not exist.
    std::optional<std::vector<std::string>> read_record(const std::string& id, int table,
                                                        int record) const;

    // The texts "<table>;<record>;<field>;...;" of records first ... first + count that exist,
    // in order, ending early at the table's end or where the next text would take the total
    // (each text plus one byte for its end mark) beyond byte_budget. Empty for an unknown
    // device or table.
    std::vector<std::string> record_texts(const std::string& id, int table, long long first,
                                          long long count, std::size_t byte_budget) const;

    // Stores records: fields beyond the table's columns are dropped, missing ones stored as a
    // never-written record reads. Records of an unknown table or outside 1 ... record count are
    // ignored. Saves the tables changed. Returns the number stored.
    int write_records(const std::string& id, const std::vector<record_write>& records);
    bool write_record(const std::string& id, int table, int record,
                      std::vector<std::string> fields);

    const std::filesystem::path& state_dir() const { return state_dir_; }
    // The state file of a register's table.
    std::filesystem::path state_file(const std::string& id, int table) const;

private:
    // A register's table, shared with every register started from the same blank or sample
    // tables until it is first written: a fleet of thousands of registers then holds one copy.
    class table_slot {
    public:
        explicit table_slot(std::shared_ptr<const t> shared) : data_(std::move(shared)) {}
        // A copy shares the data and copies it again on its own first write.
        table_slot(const table_slot& other) : data_(other.data_) {}
        table_slot& operator=(const table_slot&) = delete;

        const t& get() const { return *data_; }
        t& writable();
        void replace(t table);

    private:
        std::shared_ptr<const t> data_;
        t* own_ = nullptr; // data_ once this slot holds its own copy
    };

    // Each register locked on its own, so that connections to different registers never
    // wait for each other.
    struct device_register {
        std::mutex mutex;                 // the tables
        std::map<int, table_slot> tables; // by table number
    };

    // What a register starts from: every table empty, or holding the sample data set.
    static const std::map<int, table_slot>& starting_tables(bool sample);
    // The register, held on to by the caller while a new one of the same name may replace it.
    std::shared_ptr<device_register> find(const std::string& id) const;
    void load_state(const std::string& id, device_register& reg) const;
    void save_table(const std::string& id, const t& table) const;

    std::filesystem::path state_dir_;
    mutable std::shared_mutex mutex_; // which registers there are, not what they hold
    std::map<std::string, std::shared_ptr<device_register>> registers_;
};

} // namespace kaltrix::sim
