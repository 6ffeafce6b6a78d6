#pragma once
// One record as a write stores it into a register: what the wire's write requests and the
// sample data set both hand to the register store.
#include <string>
#include <vector>

namespace kaltrix::sim {

struct record_write {
    int table = 0;
    int record = 0;
    std::vector<std::string> fields; // code page 1251, without their ";"
};

} // namespace kaltrix::sim
