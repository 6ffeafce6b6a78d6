#pragma once
// How each register table is read: a record with fewer ';' than the separator threshold gets
// one appended; a batch request asks for at most batch_size records after the first.
#include <cstdint>
#include <optional>

namespace kaltrix {

struct read_profile {
    int separator_threshold;
    int batch_size;
};

// nullopt for a table number the register link does not read.
std::optional<read_profile> find_read_profile(std::int32_t table_number);

} // namespace kaltrix
