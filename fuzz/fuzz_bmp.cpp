// The BMP reader against arbitrary bytes: nothing may overrun or allocate beyond the limit,
// and whatever picture comes out survives a 24-bit save exactly and a 1-bit save as the
// black and white it prints as.
#include "logo/bmp_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto picture = kaltrix::parse_bmp(bytes);
    if (!picture) {
        return 0;
    }
    check(picture->width > 0 && picture->height > 0);
    check(std::int64_t{picture->width} * picture->height <= kaltrix::bmp_picture::max_dots);
    check(picture->rgb.size() ==
          static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height));
    for (const std::uint32_t colour : picture->rgb) {
        check(colour <= 0xFFFFFF);
    }

    const auto again = kaltrix::parse_bmp(kaltrix::format_bmp_24bit(*picture));
    check(again && again->width == picture->width && again->height == picture->height);
    check(again->rgb == picture->rgb);

    const auto two_colours = kaltrix::parse_bmp(kaltrix::format_bmp_1bit(*picture));
    check(two_colours && two_colours->width == picture->width &&
          two_colours->height == picture->height);
    for (std::size_t i = 0; i < picture->rgb.size(); ++i) {
        const bool black = ((picture->rgb[i] >> 16) & 1) == 0;
        check(two_colours->rgb[i] == (black ? 0x000000u : 0xFFFFFFu));
    }
    return 0;
}
