/*
 * Builds a whole GIF in memory: header and palette first, then one image whose colour indexes are
 * packed as 9-bit codes into a separate byte string, which is cut into length-prefixed blocks at
 * the end. Packing everything before cutting lets a code straddle two blocks without special
 * handling.
 */
#include "gif_file.h"

#include <algorithm>
#include <cstddef>

namespace kaltrix::test {

namespace {

// GIF stores 16-bit numbers low byte first: 300 (0x012C) goes out as 2C 01.
void put16(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

} // namespace

std::string gif_file(int width, int height, const std::vector<std::uint32_t>& palette,
                     const std::function<int(int x, int y)>& index) {
    std::string out = "GIF89a";
    put16(out, width);
    put16(out, height);
    out.push_back(static_cast<char>(0xF7)); // a global table of 256 colours, 8 bits each
    out.push_back('\0');                    // background colour
    out.push_back('\0');                    // no aspect ratio
    for (std::size_t i = 0; i < 256; ++i) {
        // The header promises 256 entries, so a shorter palette is padded with black; entries past
        // 256 are ignored.
        const std::uint32_t rgb = i < palette.size() ? palette[i] : 0;
        out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
        out.push_back(static_cast<char>(rgb & 0xFF));
    }
    out.push_back(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back('\0'); // no local table, not interlaced

    constexpr unsigned clear = 256;
    constexpr unsigned end = 257;
    constexpr int code_bits = 9;
    out.push_back(8); // the smallest code size: 8-bit indexes
    std::string data;
    std::uint32_t pending = 0;
    int pending_bits = 0;
    const auto put_code = [&](unsigned code) {
        // Codes fill bytes from the lowest bit up. The clear code 256 gives a zero byte and leaves
        // one bit pending; index 5 after it joins as (5 << 1) | 1, giving byte 11 with two bits
        // left over.
        pending |= code << pending_bits;
        pending_bits += code_bits;
        while (pending_bits >= 8) {
            data.push_back(static_cast<char>(pending & 0xFF));
            pending >>= 8;
            pending_bits -= 8;
        }
    };
    long dots = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++dots) {
            // Counted across rows, so dot 0 also supplies the clear code at the start of the
            // stream.
            if (dots % 128 == 0) {
                put_code(clear);
            }
            put_code(static_cast<unsigned>(index(x, y)) & 0xFFU);
        }
    }
    put_code(end);
    if (pending_bits > 0) {
        data.push_back(static_cast<char>(pending & 0xFF));
    }
    // A block's length is a single byte: 600 bytes split into 255, 255 and 90.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<char>(size));
        out += data.substr(at, size);
    }
    // An empty block ends the image data.
    out.push_back('\0');
    out.push_back(';'); // trailer
    return out;
}

} // namespace kaltrix::test
