#pragma once
// What the command line's files must hold for what a simulated register holds.
#include "sim_fixture.h"
#include "tables/table.h"

#include <string>

namespace kaltrix::test {

// The table file a read of register records first ... first + count - 1 must give: a line per
// record of the fields as the register holds them, an empty field read as "" in a flagged
// column and as "0" elsewhere.
std::string expected_table_file(const sim_fixture& sim, const t& table, const std::string& device,
                                int first, int count);

} // namespace kaltrix::test
