#pragma once
// BMP pictures without a windowing platform, for the command line's logo commands: reading
// the uncompressed kinds a paint program writes (1, 4, 8, 24 and 32 bits a dot, bottom-up or
// top-down) and writing 1-bit and 24-bit files. Every size in a file is checked against the
// file itself before anything is read or allocated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

// width x height dots as 0xRRGGBB, row-major, the top row first.
struct bmp_picture {
    // More dots than a picture may have here (16 M): a file asking for more is refused.
    static constexpr std::int64_t max_dots = std::int64_t{1} << 24;

    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    bmp_picture() = default;
    // All white; sizes that are not positive give an empty picture. Throws std::length_error
    // beyond max_dots.
    bmp_picture(int picture_width, int picture_height);

    // The dot's colour; white outside the picture.
    std::uint32_t at(int x, int y) const;
    // Ignored outside the picture.
    void set(int x, int y, std::uint32_t colour);
};

// The picture a BMP file holds, or nullopt for anything that is not an uncompressed BMP of
// 1, 4, 8, 24 or 32 bits a dot (32 bits also with bit-field masks), or that claims more than
// it holds: sizes beyond the file, an empty or oversized picture, a palette out of bounds. A
// palette index beyond the palette reads as black.
std::optional<bmp_picture> parse_bmp(std::string_view bytes);

// A 1-bit BMP (black and white palette, bottom-up) of the picture: a dot is black when its
// red component is even, the rule by which the logo write prints a dot, so the file prints
// as the picture does.
std::string format_bmp_1bit(const bmp_picture& picture);

// A 24-bit BMP (bottom-up) of the picture, every colour as it is.
std::string format_bmp_24bit(const bmp_picture& picture);

} // namespace kaltrix
