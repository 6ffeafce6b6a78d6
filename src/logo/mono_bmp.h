#pragma once
// The 1-bit BMP files a logo is saved as, read and written without the platform's picture
// library: for the parts that have none (the simulator's registers started from and saved as
// profiles). Bottom-up or top-down rows, uncompressed, two palette colours.
#include "logo/logo_codec.h"

#include <optional>
#include <string>
#include <string_view>

namespace kaltrix {

// The dots as a 1-bit BMP: bottom-up rows padded to four bytes, palette index 0 black and 1
// white. Empty for a logo of no dots.
std::string encode_mono_bmp(const logo_dots& dots);

// The dots of a 1-bit uncompressed BMP, a dot black where its palette colour prints
// (dot_prints); nullopt for any other file, one cut short, or one of more than
// logo_dots::max_dots dots.
std::optional<logo_dots> decode_mono_bmp(std::string_view bytes);

} // namespace kaltrix
