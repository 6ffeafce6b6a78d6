#pragma once
// Picture files as the logo work sees them: a picture of any format the platform reads turns
// into colours and size, and logo dots turn into a 1-bit BMP. One implementation over the
// platform's image library serves the logo window and the command line alike. Colours become
// logo dots here too, by the threshold or by dithering, for both of them.
#include "logo/logo_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

// width x height dots as 0xRRGGBB, row-major, the top row first.
struct rgb_picture {
    // More dots than a picture may have here (16 M): a file asking for more is refused.
    static constexpr std::int64_t max_dots = std::int64_t{1} << 24;

    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    // The dot's colour; white outside the picture.
    std::uint32_t at(int x, int y) const;
};

class picture_codec {
public:
    virtual ~picture_codec() = default;
    // The picture a file's bytes hold, in any format the platform reads, transparent dots as
    // they show on white paper; nullopt for bytes that are no readable picture, a file cut
    // short, an empty picture, or one of more than max_dots dots (refused before its dots are
    // allocated).
    virtual std::optional<rgb_picture> decode(std::string_view bytes) const = 0;
    // The dots as a 1-bit BMP, bottom-up, palette index 0 black and 1 white.
    virtual std::string encode_bmp(const logo_dots& dots) const = 0;
};

// How a picture's colours become logo dots.
enum class picture_rule {
    // Each dot by its own colour (dot_prints): right for drawings, lettering and the black and
    // white pictures logos are stored as.
    threshold,
    // Floyd-Steinberg error diffusion of the lightness, for photographs and gradients: rows
    // from the top, each from the left; a dot prints when its lightness plus the error carried
    // to it is below the middle grey, and the difference between that and what the dot became
    // (0 printed, 255 not) goes 7/16 to the next dot on the right, 3/16, 5/16 and 1/16 to the
    // dots below left, below and below right (the share past the picture's edges is dropped).
    // Pure black and pure white carry no error, so a black and white picture keeps every dot,
    // and an even grey prints about as many dots as it is dark.
    dither,
};

// The picture scaled down to fit within max_width x max_height, keeping its proportions (the
// side that limits it fills the room, the other is rounded, at least one dot): each dot the
// mean colour of the part of the picture it covers. A picture that fits already comes back
// as it is.
rgb_picture fit_picture(const rgb_picture& picture, int max_width, int max_height);

// The logo dots of a whole picture by the rule.
logo_dots dots_of_picture(const rgb_picture& picture, picture_rule rule = picture_rule::threshold);

} // namespace kaltrix
