#include "logo/picture.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kaltrix {

std::uint32_t rgb_picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return logo_white_rgb;
    }
    const auto index =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    return index < rgb.size() ? rgb[index] : logo_white_rgb;
}

namespace {

logo_dots thresholded(const rgb_picture& picture) {
    logo_dots dots(picture.width, picture.height);
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            dots.set(x, y, dot_prints(picture.at(x, y)));
        }
    }
    return dots;
}

logo_dots dithered(const rgb_picture& picture) {
    logo_dots dots(picture.width, picture.height);
    constexpr std::int32_t white = lightness_thousandths(logo_white_rgb);
    // The error carried to this row and the next, in thousandths. A slot of margin at each end
    // takes the shares that fall past the picture's edges and is never read: they are dropped.
    const auto slots = static_cast<std::size_t>(dots.width) + 2;
    std::vector<std::int32_t> here(slots, 0);
    std::vector<std::int32_t> below(slots, 0);
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            const auto at = static_cast<std::size_t>(x) + 1;
            const std::int32_t value = lightness_thousandths(picture.at(x, y)) + here[at];
            const bool prints = value < middle_grey_thousandths;
            dots.set(x, y, prints);
            // Errors stay within about twice the full scale, far inside 32 bits.
            const std::int32_t error = value - (prints ? 0 : white);
            const std::int32_t right = error * 7 / 16;
            const std::int32_t below_left = error * 3 / 16;
            const std::int32_t straight_below = error * 5 / 16;
            here[at + 1] += right;
            below[at - 1] += below_left;
            below[at] += straight_below;
            // What the divisions left over goes here, so that no error is lost to rounding.
            below[at + 1] += error - right - below_left - straight_below;
        }
        here.swap(below);
        std::fill(below.begin(), below.end(), 0);
    }
    return dots;
}

} // namespace

logo_dots dots_of_picture(const rgb_picture& picture, picture_rule rule) {
    return rule == picture_rule::dither ? dithered(picture) : thresholded(picture);
}

} // namespace kaltrix
