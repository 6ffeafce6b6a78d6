#include "logo/picture.h"

namespace kaltrix {

std::uint32_t rgb_picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return logo_white_rgb;
    }
    const auto index =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    return index < rgb.size() ? rgb[index] : logo_white_rgb;
}

logo_dots dots_of_picture(const rgb_picture& picture) {
    logo_dots dots(picture.width, picture.height);
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            dots.set(x, y, red_prints((picture.at(x, y) >> 16) & 0xFFU));
        }
    }
    return dots;
}

} // namespace kaltrix
