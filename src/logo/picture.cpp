#include "logo/picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

namespace {

// How the dots of one axis of a picture fall into the dots of its scaled form: output dot i
// covers the source interval [i * from / to, (i + 1) * from / to), and each source dot it
// touches counts by the length of the overlap.
struct axis_share {
    int first = 0;               // the first source dot
    std::vector<double> weights; // from first on
};

std::vector<axis_share> axis_shares(int from, int to) {
    std::vector<axis_share> shares(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = (i + 1) * step;
        axis_share& share = shares[static_cast<std::size_t>(i)];
        share.first = static_cast<int>(begin);
        for (int s = share.first; s < from && s < end; ++s) {
            const double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            share.weights.push_back(std::max(overlap, 0.0));
        }
    }
    return shares;
}

} // namespace

rgb_picture fit_picture(const rgb_picture& picture, int max_width, int max_height) {
    if (picture.width <= max_width && picture.height <= max_height) {
        return picture;
    }
    // The side with less room decides the scale; the other keeps the proportion, rounded.
    int width = max_width;
    int height = max_height;
    if (std::int64_t{picture.width} * max_height >= std::int64_t{picture.height} * max_width) {
        height = static_cast<int>((std::int64_t{picture.height} * max_width * 2 + picture.width) /
                                  (std::int64_t{picture.width} * 2));
    } else {
        width = static_cast<int>((std::int64_t{picture.width} * max_height * 2 + picture.height) /
                                 (std::int64_t{picture.height} * 2));
    }
    width = std::clamp(width, 1, max_width);
    height = std::clamp(height, 1, max_height);
    const std::vector<axis_share> columns = axis_shares(picture.width, width);
    const std::vector<axis_share> rows = axis_shares(picture.height, height);
    rgb_picture fitted;
    fitted.width = width;
    fitted.height = height;
    fitted.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (const axis_share& row : rows) {
        for (const axis_share& column : columns) {
            double sum[3] = {0, 0, 0};
            double total = 0;
            for (std::size_t dy = 0; dy < row.weights.size(); ++dy) {
                for (std::size_t dx = 0; dx < column.weights.size(); ++dx) {
                    const double weight = row.weights[dy] * column.weights[dx];
                    const std::uint32_t rgb = picture.at(column.first + static_cast<int>(dx),
                                                         row.first + static_cast<int>(dy));
                    sum[0] += weight * static_cast<double>((rgb >> 16) & 0xFF);
                    sum[1] += weight * static_cast<double>((rgb >> 8) & 0xFF);
                    sum[2] += weight * static_cast<double>(rgb & 0xFF);
                    total += weight;
                }
            }
            std::uint32_t rgb = 0;
            for (const double channel : sum) {
                const double mean = total > 0 ? channel / total : 255.0;
                rgb = (rgb << 8) | static_cast<std::uint32_t>(std::clamp(mean + 0.5, 0.0, 255.0));
            }
            fitted.rgb.push_back(rgb);
        }
    }
    return fitted;
}

logo_dots dots_of_picture(const rgb_picture& picture, picture_rule rule) {
    return rule == picture_rule::dither ? dithered(picture) : thresholded(picture);
}

} // namespace kaltrix
