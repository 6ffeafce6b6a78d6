/*
 * Derives the expected file text from the simulator's stored records: one CRLF-ended line per
 * record, with a semicolon after each field, the last included.
 */
#include "register_files.h"

#include <cstddef>
#include <vector>

namespace kaltrix::test {

std::string expected_table_file(const sim_fixture& sim, const t& table, const std::string& device,
                                int first, int count) {
    std::string file;
    for (int k = first; k < first + count; ++k) {
        const std::vector<std::string> fields =
            sim.read_record(device, table.get_table_number(), k);
        for (int c = 0; c < table.get_column_count(); ++c) {
            // A record may hold fewer fields than the table has columns; missing ones count as
            // empty and follow the same flag rule.
            const std::string field = static_cast<std::size_t>(c) < fields.size()
                                          ? fields[static_cast<std::size_t>(c)]
                                          : std::string();
            file += !field.empty() ? field : table.get_flag(c) == "1" ? "" : "0";
            file += ';';
        }
        file += "\r\n";
    }
    return file;
}

} // namespace kaltrix::test
