// prava — what a table allows (unit Prava)
#pragma once
#include <cstdint>

namespace kaltrix {

// The four access flags of a table; only the second (write permitted) is ever consulted.
class prava {
public:
    prava() = default;
    prava(std::uint8_t first, std::uint8_t write_permitted, std::uint8_t third, std::uint8_t fourth)
        : first_(first), write_permitted_(write_permitted), third_(third), fourth_(fourth) {}

    std::uint8_t get_write_permitted() const { return write_permitted_; }
    std::uint8_t get_first_flag() const { return first_; }
    std::uint8_t get_third_flag() const { return third_; }
    std::uint8_t get_fourth_flag() const { return fourth_; }

private:
    std::uint8_t first_ = 0;
    std::uint8_t write_permitted_ = 0;
    std::uint8_t third_ = 0;
    std::uint8_t fourth_ = 0;
};

} // namespace kaltrix
