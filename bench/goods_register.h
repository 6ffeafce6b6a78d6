#pragma once
// The simulator's goods table (table 0) with every one of its records and fields filled, as
// the transfer benchmarks read and write it.
#include "sim_fixture.h"
#include "text/cp1251.h"

#include <string>

namespace kaltrix::bench {

inline constexpr int goods_records = 14000;

inline void fill_goods(test::sim_fixture& sim) {
    const std::string name = cp("Хлеб пшеничный нарезной ");
    for (int k = 1; k <= goods_records; ++k) {
        const std::string n = std::to_string(k);
        sim.write_record(sim.device(), 0, k,
                         {n, name + n, std::to_string(100 + k % 9000) + ".50",
                          std::to_string(k % 1000) + ".000", std::to_string(1 + k % 16),
                          std::to_string(k % 8), std::to_string(k % 4), "0", "1",
                          std::to_string(4820000000000LL + k)});
    }
}

} // namespace kaltrix::bench
