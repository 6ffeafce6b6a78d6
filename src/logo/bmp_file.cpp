/*
 * Reads uncompressed BMP bytes into a grid of 0xRRGGBB dots and writes such a grid back as a file.
 * parse_bmp goes through headers, then masks or palette, then rows, and checks bounds before each
 * stage, because the little-endian readers check nothing themselves. Bottom-up files are turned
 * over on the way, so that row 0 is the top one. Both writers take their headers from one helper,
 * whose sizes and offset must agree with the palette and rows they append afterwards.
 */
#include "logo/bmp_file.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace kaltrix {

namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::size_t core_header_size = 12;
constexpr std::size_t info_header_size = 40;
constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;
constexpr std::uint32_t white = 0xFFFFFF;

// Little-endian fields at a position already known to lie inside the bytes.
std::uint32_t u16_at(std::string_view b, std::size_t at) {
    // Through unsigned char first, since a plain char of 0x80 or more may be negative and would
    // set the upper bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t u32_at(std::string_view b, std::size_t at) {
    return u16_at(b, at) | u16_at(b, at + 2) << 16;
}

std::int32_t i32_at(std::string_view b, std::size_t at) {
    return static_cast<std::int32_t>(u32_at(b, at));
}

std::uint32_t byte_at(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]);
}

// One colour channel of a bit-field pixel, scaled to 0 ... 255.
struct channel_mask {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t top = 0; // largest value of the channel

    // Mask 0x3FF00000 gives shift 20 and top 1023. A zero mask leaves top at 0, which makes take
    // return 0 instead of dividing by it.
    explicit channel_mask(std::uint32_t m) : mask(m) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            top = (std::uint64_t{mask} >> shift);
        }
    }
    std::uint32_t take(std::uint32_t pixel) const {
        if (top == 0) {
            return 0;
        }
        // In 64 bits, since a wide channel times 255 would not fit in 32. With top 1023 a value of
        // 512 gives 512 * 255 / 1023 = 127, rounded down.
        const std::uint64_t value = (std::uint64_t{pixel & mask} >> shift);
        return static_cast<std::uint32_t>(value * 255 / top);
    }
};

std::uint32_t rgb_of(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

void put_u16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// The two headers of a bottom-up BITMAPINFOHEADER file with `palette` colours after them.
std::string headers(const bmp_picture& picture, int bits, std::uint32_t palette,
                    std::uint32_t data_size) {
    // Where the dots begin: 14 + 40 = 54 without a palette, 62 with two colours. The caller must
    // append exactly that many entries, then data_size bytes.
    const std::uint32_t offset =
        static_cast<std::uint32_t>(file_header_size + info_header_size) + 4 * palette;
    std::string out;
    out.reserve(offset + data_size);
    out += "BM";
    put_u32(out, offset + data_size);
    put_u32(out, 0);
    put_u32(out, offset);
    put_u32(out, info_header_size);
    put_u32(out, static_cast<std::uint32_t>(picture.width));
    // A positive height marks the file as bottom-up, so the writers must start with the last row.
    put_u32(out, static_cast<std::uint32_t>(picture.height));
    put_u16(out, 1); // planes
    put_u16(out, static_cast<std::uint32_t>(bits));
    put_u32(out, bi_rgb);
    put_u32(out, data_size);
    put_u32(out, 2835); // 72 dots an inch
    put_u32(out, 2835);
    put_u32(out, palette);
    put_u32(out, 0);
    return out;
}

// Bytes in a row, padded to a multiple of four. Ten dots at 24 bits are 240 bits: (240 + 31) / 32
// = 8 words, so 32 bytes, of which 30 hold colours.
std::uint32_t stride_of(int width, int bits) {
    return static_cast<std::uint32_t>((std::uint64_t(width) * std::uint64_t(bits) + 31) / 32 * 4);
}

} // namespace

bmp_picture::bmp_picture(int picture_width, int picture_height) {
    if (picture_width <= 0 || picture_height <= 0) {
        return;
    }
    if (std::int64_t{picture_width} * picture_height > max_dots) {
        throw std::length_error("picture too large");
    }
    width = picture_width;
    height = picture_height;
    rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), white);
}

// The bounds test uses width and height alone, so whoever changes these public fields must keep
// rgb at width * height entries; set relies on the same.
std::uint32_t bmp_picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return white;
    }
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)];
}

void bmp_picture::set(int x, int y, std::uint32_t colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
        static_cast<std::size_t>(x)] = colour & 0xFFFFFF;
}

std::optional<bmp_picture> parse_bmp(std::string_view bytes) {
    const std::size_t size = bytes.size();
    if (size < file_header_size + core_header_size || bytes[0] != 'B' || bytes[1] != 'M') {
        return std::nullopt;
    }
    const std::uint64_t data_offset = u32_at(bytes, 10);
    const std::uint64_t header = u32_at(bytes, 14);
    const bool core = header == core_header_size;
    // Header sizes are 12, or 40 and more. After this check the fixed fields below lie inside the
    // bytes: the last one ends at byte 49, a 40-byte header at byte 53.
    if ((!core && header < info_header_size) || file_header_size + header > size) {
        return std::nullopt;
    }

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = bi_rgb;
    std::uint64_t colours_used = 0;
    if (core) {
        // The 12-byte header has unsigned 16-bit sizes, so it cannot be top-down, and no
        // compression or colour count: the defaults above stand.
        width = u16_at(bytes, 18);
        height = u16_at(bytes, 20);
        bits = u16_at(bytes, 24);
    } else {
        width = i32_at(bytes, 18);
        height = i32_at(bytes, 22);
        bits = u16_at(bytes, 28);
        compression = u32_at(bytes, 30);
        colours_used = u32_at(bytes, 46);
    }
    const bool top_down = height < 0;
    height = top_down ? -height : height;
    // The limit also makes the later casts to int lossless and keeps the picture's constructor
    // from throwing.
    if (width <= 0 || height <= 0 || width * height > bmp_picture::max_dots) {
        return std::nullopt;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return std::nullopt;
    }

    // The masks of a bit-field file: inside a V2 ... V5 header, after a plain info header.
    std::uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    std::uint64_t after_header = file_header_size + header;
    if (compression == bi_bitfields) {
        if (bits != 32) {
            return std::nullopt;
        }
        // Byte 54 holds the masks in either case: right behind a 40-byte header, or inside a
        // longer one after its first 40 bytes.
        std::uint64_t at = file_header_size + info_header_size;
        if (header == info_header_size) {
            after_header += 12;
        }
        if (at + 12 > size) {
            return std::nullopt;
        }
        for (std::uint32_t& mask : masks) {
            mask = u32_at(bytes, static_cast<std::size_t>(at));
            at += 4;
        }
    } else if (compression != bi_rgb) {
        return std::nullopt;
    }

    // The palette of a file of 8 bits a dot or fewer.
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        const std::uint64_t most = std::uint64_t{1} << bits;
        const std::uint64_t entry = core ? 3 : 4;
        // At 1, 4 and 8 bits the limit is 2, 16 and 256 colours; a stated count of 0 or above the
        // limit means the full table.
        std::uint64_t count = colours_used == 0 || colours_used > most ? most : colours_used;
        // Writers that leave unused entries out say so only by where the dots begin.
        if (data_offset >= after_header) {
            // A 4-bit file with a 40-byte header and dots at byte 86 has room for (86 - 54) / 4 =
            // 8 entries, even if 16 are stated.
            count = std::min(count, (data_offset - after_header) / entry);
        }
        // Still needed after the step above, since the offset of the dots is only the file's claim
        // and may lie past its end.
        if (after_header + count * entry > size) {
            return std::nullopt;
        }
        palette.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(after_header + i * entry);
            palette.push_back(
                rgb_of(byte_at(bytes, at + 2), byte_at(bytes, at + 1), byte_at(bytes, at)));
        }
    }

    // Every row must lie inside the file; the last may lack its padding.
    const std::uint64_t stride = stride_of(static_cast<int>(width), static_cast<int>(bits));
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
    // The offset is tested first, because the unsigned subtraction would wrap. Three rows of ten
    // 1-bit dots have stride 4 and 2 used bytes, so they need 4 * 2 + 2 = 10 bytes.
    if (data_offset > size ||
        (size - data_offset) < stride * static_cast<std::uint64_t>(height - 1) + row_bytes) {
        return std::nullopt;
    }

    bmp_picture picture(static_cast<int>(width), static_cast<int>(height));
    const channel_mask red(masks[0]);
    const channel_mask green(masks[1]);
    const channel_mask blue(masks[2]);
    for (std::int64_t row = 0; row < height; ++row) {
        const std::int64_t y = top_down ? row : height - 1 - row;
        const auto line =
            static_cast<std::size_t>(data_offset + stride * static_cast<std::uint64_t>(row));
        for (std::int64_t x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            std::uint32_t colour = 0;
            if (bits <= 8) {
                // The leftmost dot sits in the highest bits. At 4 bits dot 3 starts at bit 12, so
                // byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
                const std::size_t bit = ux * bits;
                const std::uint32_t byte = byte_at(bytes, line + bit / 8);
                const std::uint32_t shift = 8 - bits - static_cast<std::uint32_t>(bit % 8);
                const std::uint32_t index = (byte >> shift) & ((1u << bits) - 1);
                colour = index < palette.size() ? palette[index] : 0;
            } else if (bits == 24) {
                const std::size_t at = line + ux * 3;
                colour = rgb_of(byte_at(bytes, at + 2), byte_at(bytes, at + 1), byte_at(bytes, at));
            } else {
                // Without bit fields the default masks apply and the top byte of the dot is
                // ignored.
                const std::uint32_t pixel = u32_at(bytes, line + ux * 4);
                colour = rgb_of(red.take(pixel), green.take(pixel), blue.take(pixel));
            }
            picture.set(static_cast<int>(x), static_cast<int>(y), colour);
        }
    }
    return picture;
}

std::string format_bmp_1bit(const bmp_picture& picture) {
    const std::uint32_t stride = stride_of(picture.width, 1);
    const std::uint32_t data_size =
        stride * static_cast<std::uint32_t>(std::max(picture.height, 0));
    std::string out = headers(picture, 1, 2, data_size);
    put_u32(out, 0x000000); // index 0: black
    put_u32(out, 0xFFFFFF); // index 1: white
    for (int y = picture.height - 1; y >= 0; --y) {
        // Zeros already stand for black dots and padding, so only white dots need a bit: dot 10
        // sets 0x80 >> 2 = 0x20 in byte 1.
        std::string line(stride, '\0');
        for (int x = 0; x < picture.width; ++x) {
            const bool black = ((picture.at(x, y) >> 16) & 1) == 0;
            if (!black) {
                line[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        out += line;
    }
    return out;
}

std::string format_bmp_24bit(const bmp_picture& picture) {
    const std::uint32_t stride = stride_of(picture.width, 24);
    const std::uint32_t data_size =
        stride * static_cast<std::uint32_t>(std::max(picture.height, 0));
    std::string out = headers(picture, 24, 0, data_size);
    for (int y = picture.height - 1; y >= 0; --y) {
        // Full stride from the start, so the padding is in place: 3 dots fill 9 of 12 bytes.
        std::string line(stride, '\0');
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t c = picture.at(x, y);
            const auto at = static_cast<std::size_t>(x) * 3;
            // Blue goes first, the order in which parse_bmp reads it back.
            line[at] = static_cast<char>(c & 0xFF);
            line[at + 1] = static_cast<char>((c >> 8) & 0xFF);
            line[at + 2] = static_cast<char>((c >> 16) & 0xFF);
        }
        out += line;
    }
    return out;
}

} // namespace kaltrix
