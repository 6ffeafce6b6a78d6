// The picture codec over QImage against arbitrary bytes as a picture file: a picture is
// decoded or refused, never more dots than it may have, every dot's colour in range; what is
// decoded makes logo dots and a 1-bit BMP that decodes again as the same dots; scaled to fit
// the logo it fits and keeps its proportions.
#include "gui/picture/qt_picture.h"
#include "logo/picture.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kaltrix::qt_picture codec;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<kaltrix::rgb_picture> picture = codec.decode(bytes);
    if (!picture) {
        return 0;
    }
    check(picture->width >= 1 && picture->height >= 1, "a picture has dots");
    check(std::int64_t{picture->width} * picture->height <= kaltrix::rgb_picture::max_dots,
          "no more dots than allowed");
    check(picture->rgb.size() ==
              static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height),
          "one colour a dot");
    for (const std::uint32_t rgb : picture->rgb) {
        check(rgb <= 0xFFFFFF, "a colour is RGB");
    }
    const kaltrix::rgb_picture fitted =
        kaltrix::fit_picture(*picture, kaltrix::logo_max_width, kaltrix::logo_max_height);
    check(fitted.width >= 1 && fitted.width <= kaltrix::logo_max_width && fitted.height >= 1 &&
              fitted.height <= kaltrix::logo_max_height,
          "fitted into the logo");
    if (picture->width > kaltrix::logo_max_width || picture->height > kaltrix::logo_max_height) {
        // Proportions kept to the dot: the ratio differs by less than one dot either way.
        check(std::llabs(std::int64_t{fitted.width} * picture->height -
                         std::int64_t{fitted.height} * picture->width) <=
                  std::max<std::int64_t>(picture->width, picture->height),
              "proportions kept");
    }
    const kaltrix::logo_dots dots = kaltrix::dots_of_picture(fitted);
    const std::string bmp = codec.encode_bmp(dots);
    check(!bmp.empty(), "the dots make a BMP");
    const std::optional<kaltrix::rgb_picture> again = codec.decode(bmp);
    check(again && again->width == dots.width && again->height == dots.height, "the BMP decodes");
    check(kaltrix::dots_of_picture(*again).black == dots.black, "the BMP holds the same dots");
    return 0;
}
