#pragma once
// A small believable data set for a register: goods, operators, receipt header lines, payment
// types, departments, and a 384 x 96 logo with its size in the receipt parameters.
#include <cstdint>
#include <vector>

#include "relay-sim/record_write.h"

namespace kaltrix::sim {

inline constexpr int sample_logo_width = 384;
inline constexpr int sample_logo_height = 96;

// The records, code page 1251, built once.
const std::vector<record_write>& sample_records();

// The sample logo, one byte per dot, row-major, 1 = black.
std::vector<std::uint8_t> sample_logo_dots();

} // namespace kaltrix::sim
