#pragma once
// Picture files as the logo work sees them: a picture of any format the platform reads turns
// into colours and size, and logo dots turn into a 1-bit BMP. One implementation over the
// platform's image library serves the logo window and the command line alike.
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

// The logo dots of a picture, by the rule of the logo write: a dot prints when its red
// component is even (red_prints).
logo_dots dots_of_picture(const rgb_picture& picture);

} // namespace kaltrix
