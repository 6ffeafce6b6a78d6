// Logo record texts and receipt parameters as a register might send them: whatever the bytes,
// unpacking stays inside the picture and parsing either succeeds, says "incomplete" or throws
// conversion_error.
#include "base/errors.h"
#include "logo/logo_codec.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using fuzz_support::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kaltrix;
    if (size < 11)
        return 0;
    // 2 bytes width (0 ... 511), 1 byte height (0 ... 127), 8 bytes dot counter, then the text.
    const int width = (data[0] | (data[1] << 8)) & 0x1FF;
    const int height = data[2] & 0x7F;
    std::int64_t first_dot = 0;
    std::memcpy(&first_dot, data + 3, sizeof first_dot);
    if (data[3] & 1)
        first_dot %= 100000; // mostly counters near the picture
    const std::string_view text(reinterpret_cast<const char*>(data + 11), size - 11);

    logo_dots dots(width, height);
    const std::size_t held = dots.black.size();
    const int consumed = unpack_logo_record(text, first_dot, dots);
    check(consumed >= 0 && consumed <= logo_dots_per_record && consumed % 8 == 0);
    check(dots.black.size() == held);
    for (std::size_t i = 0; i < held; ++i) {
        check(dots.black[i] <= 1);
        const auto n = static_cast<std::int64_t>(i);
        if (dots.black[i] != 0)
            check(n >= first_dot && n - first_dot < consumed);
    }

    // The record written back from what was read holds the same dots.
    if (first_dot >= 0 && first_dot % logo_dots_per_record == 0 &&
        first_dot / logo_dots_per_record < 1000) {
        const int record = static_cast<int>(first_dot / logo_dots_per_record) + 1;
        logo_dots again(width, height);
        unpack_logo_record("136;1;" + pack_logo_record(dots, record), first_dot, again);
        check(again.black == dots.black);
    }

    try {
        const auto p = parse_receipt_parameters(text);
        if (p) {
            check(text.size() >= p->tail.size() &&
                  text.substr(text.size() - p->tail.size()) == p->tail);
            const auto back = parse_receipt_parameters(
                "5;1;" + receipt_parameters_text(p->print_flag != 0, p->width, p->height, p->tail));
            check(back && back->width == p->width && back->height == p->height &&
                  back->tail == p->tail);
        }
    } catch (const conversion_error&) {
    }
    return 0;
}
