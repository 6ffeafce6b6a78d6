/*
 * Converts logo dots to and from the bytes of a 1-bit BMP held in memory. The encoder appends
 * headers, palette and padded rows to one string in file order, so its put calls must keep their
 * sequence. The decoder checks the header fields, the dot count and the space for palette and rows
 * before it allocates any dots, and takes black and white from the file's own palette, not from
 * the index.
 */
#include "logo/mono_bmp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kaltrix {

namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::size_t info_header_size = 40;
constexpr std::size_t palette_size = std::size_t{2} * 4;

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFFU);
    out += static_cast<char>((value >> 8) & 0xFFU);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFFU);
    put16(out, value >> 16);
}

// Builds a little-endian number from its last byte down: E8 03 gives 0x03E8, 1000. The caller must
// have checked the range; the unsigned char cast keeps a byte of 0x80 or more from sign-extending
// over the higher bits.
std::uint32_t get(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Rounds up to whole 32-bit words: 33 dots take 64 / 32 * 4 = 8 bytes.
std::size_t row_bytes(int width) {
    return (static_cast<std::size_t>(width) + 31) / 32 * 4;
}

} // namespace

std::string encode_mono_bmp(const logo_dots& dots) {
    if (dots.width < 1 || dots.height < 1) {
        return {};
    }
    const std::size_t stride = row_bytes(dots.width);
    const std::size_t pixels = stride * static_cast<std::size_t>(dots.height);
    const std::size_t offset = file_header_size + info_header_size + palette_size;
    std::string out;
    out.reserve(offset + pixels);
    out += "BM";
    put32(out, static_cast<std::uint32_t>(offset + pixels));
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(offset));
    put32(out, info_header_size);
    put32(out, static_cast<std::uint32_t>(dots.width));
    put32(out, static_cast<std::uint32_t>(dots.height));
    put16(out, 1); // planes
    put16(out, 1); // bits a dot
    put32(out, 0); // uncompressed
    put32(out, static_cast<std::uint32_t>(pixels));
    put32(out, 2835); // 72 dots an inch, as metres
    put32(out, 2835);
    put32(out, 2);
    put32(out, 2);
    put32(out, 0x000000); // index 0 black
    put32(out, 0xFFFFFF); // index 1 white
    for (int y = dots.height - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < dots.width; ++x) {
            // The row starts as all zeros, which is black, so only dots that do not print set a
            // bit, the leftmost dot highest: x = 10 sets 0x20 in byte 1.
            if (!dots.get(x, y)) {
                char& byte = row[static_cast<std::size_t>(x) / 8];
                byte = static_cast<char>(static_cast<unsigned char>(byte) | (0x80U >> (x % 8)));
            }
        }
        out += row;
    }
    return out;
}

std::optional<logo_dots> decode_mono_bmp(std::string_view bytes) {
    if (bytes.size() < file_header_size + info_header_size || bytes.substr(0, 2) != "BM") {
        return std::nullopt;
    }
    const std::uint32_t offset = get(bytes, 10, 4);
    const std::uint32_t header = get(bytes, 14, 4);
    const auto width = static_cast<std::int32_t>(get(bytes, 18, 4));
    const auto height = static_cast<std::int32_t>(get(bytes, 22, 4));
    // INT32_MIN has no positive counterpart in 32 bits, so it is refused before std::abs.
    if (header < info_header_size || get(bytes, 26, 2) != 1 || get(bytes, 28, 2) != 1 ||
        get(bytes, 30, 4) != 0 || width < 1 || height == 0 || height == INT32_MIN) {
        return std::nullopt;
    }
    const int rows = std::abs(height);
    if (std::int64_t{width} * rows > logo_dots::max_dots) {
        return std::nullopt;
    }
    const std::size_t palette = file_header_size + header;
    const std::size_t stride = row_bytes(width);
    // Each start is compared with the size before it is subtracted, so no unsigned difference
    // wraps. Dividing by the stride, at least 4 here, avoids a product that could overflow.
    if (palette > bytes.size() || bytes.size() - palette < palette_size || offset > bytes.size() ||
        (bytes.size() - offset) / stride < static_cast<std::size_t>(rows)) {
        return std::nullopt;
    }
    // A palette entry's bytes are blue, green, red and one unused.
    bool black[2];
    for (std::size_t i = 0; i < 2; ++i) {
        black[i] = dot_prints(get(bytes, palette + 4 * i, 3)); // little-endian: 0xRRGGBB
    }
    logo_dots dots(width, rows);
    for (int y = 0; y < rows; ++y) {
        // A positive height means the bottom row is stored first: of 3 rows, y = 0 reads stored
        // row 2.
        const std::size_t row =
            offset + stride * static_cast<std::size_t>(height > 0 ? rows - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            const auto byte =
                static_cast<unsigned char>(bytes[row + static_cast<std::size_t>(x) / 8]);
            dots.set(x, y, black[(byte >> (7 - x % 8)) & 1U]);
        }
    }
    return dots;
}

} // namespace kaltrix
