// BMP files: the kinds of file the reader takes, hostile headers it refuses, and the bytes
// of the two kinds it writes.
#include "logo/bmp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

// BMP numbers are little-endian, so the low byte goes first on any host.
void u16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void u32(std::string& out, std::uint32_t v) {
    // Low half first, which continues the byte order: 2835 = 0x0B13 becomes 13 0B 00 00.
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
}

// A BMP file built field by field, independently of the writer under test.
struct bmp_layout {
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: top-down
    int bits = 24;
    // Written to the file as it stands, and also chooses which header form build() produces.
    std::uint32_t header = 40; // 12: BITMAPCOREHEADER
    std::uint32_t compression = 0;
    // 0 stands for the full palette of the bit depth in the BMP format.
    std::uint32_t colours_used = 0;
    std::vector<std::uint32_t> palette{};   // 0xRRGGBB
    // Used just for the larger header forms; build() ignores them when header is 12.
    std::vector<std::uint32_t> masks{};     // after a 40-byte header, or inside a larger one
    std::vector<std::string> stored_rows{}; // in file order, padding included
    // Any value from 0 up is written unchanged, even one that contradicts the file, which is how
    // the refusal cases lie about it.
    std::int64_t data_offset = -1;          // -1: right after the palette
};

// Turns a layout into file bytes without checking it, so inconsistent layouts give the malformed
// files the refusal tests need. The order is the 14-byte file header, the info header with masks
// and palette, then the rows.
std::string build(const bmp_layout& s) {
    std::string info;
    if (s.header == 12) {
        u32(info, 12);
        // The core header stores its sizes in 16 bits and ends after the bit depth, 12 bytes in
        // all.
        u16(info, static_cast<std::uint32_t>(s.width));
        u16(info, static_cast<std::uint32_t>(s.height));
        u16(info, 1);
        u16(info, static_cast<std::uint32_t>(s.bits));
    } else {
        // Forty bytes follow whatever header size is claimed, so a header of 20 gives a file whose
        // size field is wrong while its other fields stay in place.
        u32(info, s.header);
        u32(info, static_cast<std::uint32_t>(s.width));
        u32(info, static_cast<std::uint32_t>(s.height));
        u16(info, 1);
        u16(info, static_cast<std::uint32_t>(s.bits));
        u32(info, s.compression);
        // The image size is left 0, as the format permits for uncompressed data, so a reader has
        // to work it out from the dimensions.
        u32(info, 0);
        u32(info, 2835);
        u32(info, 2835);
        u32(info, s.colours_used);
        u32(info, 0);
        std::string extra;
        for (const std::uint32_t m : s.masks) {
            u32(extra, m);
        }
        if (s.header > 40) {
            // A larger header has the masks right after its first 40 bytes; zeros fill the rest.
            // For 124 that makes 84 extra bytes, of which the masks take 12.
            extra.resize(s.header - 40, '\0');
        }
        info += extra;
    }
    for (const std::uint32_t c : s.palette) {
        // A palette entry is stored blue, green, red. The info headers add a fourth, zero byte
        // that the core header does not have.
        info.push_back(static_cast<char>(c & 0xFF));
        info.push_back(static_cast<char>((c >> 8) & 0xFF));
        info.push_back(static_cast<char>((c >> 16) & 0xFF));
        if (s.header != 12) {
            info.push_back('\0');
        }
    }
    std::string data;
    for (const std::string& row : s.stored_rows) {
        data += row;
    }
    // The sum is made in 64 bits so that the -1 sentinel can be told from a real offset; by
    // default the dots begin right after everything in info.
    const auto offset = static_cast<std::uint32_t>(
        s.data_offset >= 0 ? s.data_offset : 14 + std::int64_t(info.size()));
    std::string file = "BM";
    // Taken from the real lengths, so the size field stays true even when other fields are made to
    // lie.
    u32(file, static_cast<std::uint32_t>(14 + info.size() + data.size()));
    u32(file, 0);
    u32(file, offset);
    return file + info + data;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// The picture's dots, top row first.
std::vector<std::vector<std::uint32_t>> dots_of(const bmp_picture& p) {
    // Goes through at() and not the raw storage, so comparisons do not depend on how the picture
    // lays out its dots.
    std::vector<std::vector<std::uint32_t>> rows;
    for (int y = 0; y < p.height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < p.width; ++x) {
            row.push_back(p.at(x, y));
        }
        rows.push_back(row);
    }
    return rows;
}

// Colours are 0xRRGGBB, the form in which the picture returns them.
constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0x000000, W = 0xFFFFFF;

TEST(parse_bmp, every_kind_of_uncompressed_file) {
    struct case_t {
        const char* what;
        bmp_layout layout;
        std::vector<std::vector<std::uint32_t>> dots; // top row first
    };
    // Stored rows are in file order, so with a positive height the first one is the bottom row. In
    // the first case nine 1-bit dots need two bytes, padded to four: 0xAA 0x80 is 1010 1010 1,
    // giving W K W K W K W K W as the lower row. In the 10-bit case red is 0x0F0 = 240, and 240 *
    // 255 / 1023 = 59 = 0x3B, so the dot is 0x3B00FF. The gap case begins four bytes late, and the
    // 9s there must not show up as colour.
    const std::vector<case_t> cases{
        {"1 bit, bottom-up, 9 dots a row over two bytes",
         {.width = 9,
          .height = 2,
          .bits = 1,
          .palette = {K, W},
          .stored_rows = {bytes({0xAA, 0x80, 0, 0}), bytes({0xFF, 0x00, 0, 0})}},
         {{W, W, W, W, W, W, W, W, K}, {W, K, W, K, W, K, W, K, W}}},
        {"1 bit with a coloured palette",
         {.width = 2,
          .height = 1,
          .bits = 1,
          .palette = {R, G},
          .stored_rows = {bytes({0x40, 0, 0, 0})}},
         {{R, G}}},
        {"4 bits, top-down",
         {.width = 3,
          .height = -2,
          .bits = 4,
          .colours_used = 4,
          .palette = {K, R, G, B},
          .stored_rows = {bytes({0x12, 0x30, 0, 0}), bytes({0x01, 0x00, 0, 0})}},
         {{R, G, B}, {K, R, K}}},
        {"8 bits, palette shorter than 256, an index beyond it reads as black",
         {.width = 3,
          .height = 1,
          .bits = 8,
          .colours_used = 2,
          .palette = {G, B},
          .stored_rows = {bytes({1, 0, 200, 0})}},
         {{B, G, K}}},
        {"24 bits, bottom-up, rows padded to 4 bytes",
         {.width = 2,
          .height = 2,
          .bits = 24,
          .stored_rows = {bytes({0xFF, 0, 0, 0, 0xFF, 0, 0, 0}),
                          bytes({0, 0, 0xFF, 0x33, 0x22, 0x11, 0, 0})}},
         {{R, 0x112233}, {B, G}}},
        {"32 bits, alpha ignored",
         {.width = 2,
          .height = 1,
          .bits = 32,
          .stored_rows = {bytes({0x01, 0x02, 0x03, 0x80, 0xFF, 0xFF, 0xFF, 0x00})}},
         {{0x030201, W}}},
        {"32 bits with bit-field masks after the info header",
         {.width = 1,
          .height = 1,
          .bits = 32,
          .compression = 3,
          .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
          .stored_rows = {bytes({0x11, 0x22, 0x33, 0})}},
         {{0x112233}}},
        {"32 bits with 10-bit masks in a V5 header",
         {.width = 1,
          .height = 1,
          .bits = 32,
          .header = 124,
          .compression = 3,
          .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
          .stored_rows = {bytes({0xFF, 0x03, 0x00, 0x3FF >> 6})}},
         // pixel 0x0F0003FF: red 0x0F0 of 0x3FF, green 0, blue 0x3FF
         {{((0x0F0u * 255 / 0x3FF) << 16) | 0xFF}}},
        {"core header, 3-byte palette",
         {.width = 2,
          .height = 1,
          .bits = 8,
          .header = 12,
          .palette = {R, B},
          .stored_rows = {bytes({1, 0, 0, 0})}},
         {{B, R}}},
        {"last row without its padding",
         {.width = 1,
          .height = 2,
          .bits = 24,
          .stored_rows = {bytes({0, 0, 0xFF, 0}), bytes({0xFF, 0, 0})}},
         {{B}, {R}}},
        {"pixel data placed after a gap",
         {.width = 1,
          .height = 1,
          .bits = 24,
          .stored_rows = {bytes({9, 9, 9, 9, 0, 0xFF, 0, 0})},
          .data_offset = 14 + 40 + 4},
         {{G}}},
    };
    for (const case_t& c : cases) {
        const auto picture = parse_bmp(build(c.layout));
        // Must be fatal, because the lines below dereference the result.
        ASSERT_TRUE(picture.has_value()) << c.what;
        EXPECT_EQ(picture->width, static_cast<int>(c.dots.front().size())) << c.what;
        // Compared with the number of rows, so a top-down file with height -2 has to come out as a
        // picture of height 2.
        EXPECT_EQ(picture->height, static_cast<int>(c.dots.size())) << c.what;
        EXPECT_EQ(dots_of(*picture), c.dots) << c.what;
    }
}

TEST(parse_bmp, refuses_files_that_claim_more_than_they_hold) {
    // Four dots of 3 bytes fill 12 bytes exactly, so a row has no padding. The file is 14 + 40 +
    // 24 = 78 bytes long, and cutting off a single byte already damages a dot.
    const bmp_layout good{.width = 4,
                          .height = 2,
                          .bits = 24,
                          .stored_rows = {std::string(12, '\0'), std::string(12, '\0')}};
    // The base file must be accepted, otherwise the refusals below would prove nothing about the
    // field that was changed.
    ASSERT_TRUE(parse_bmp(build(good)).has_value());
    // Works on a fresh copy for each call, so changes do not add up from case to case.
    auto with = [&good](auto change) {
        bmp_layout s = good;
        change(s);
        return build(s);
    };
    struct case_t {
        const char* what;
        std::string file;
    };
    std::string no_signature = build(good);
    no_signature[0] = 'X';
    std::string truncated = build(good);
    truncated.resize(truncated.size() - 1);
    std::string header_beyond = build(good);
    // Byte 14 is the low byte of the header size, right after the file header. It goes from 40 to
    // 255, and 14 + 255 = 269 lies beyond the 78 bytes present.
    header_beyond[14] = static_cast<char>(0xFF); // header size 255
    // A negative height is legal and means top-down, but INT_MIN has no positive counterpart in 32
    // bits, so negating it would overflow. An offset of 14 + 40 + 20 = 74 lies inside the file yet
    // leaves 4 of the 24 bytes needed.
    const std::vector<case_t> cases{
        {"empty", ""},
        {"shorter than its headers", build(good).substr(0, 20)},
        {"no BM", no_signature},
        {"pixel data one byte short", truncated},
        {"header beyond the file", header_beyond},
        {"header size 20", with([](bmp_layout& s) { s.header = 20; })},
        {"width 0", with([](bmp_layout& s) { s.width = 0; })},
        {"negative width", with([](bmp_layout& s) { s.width = -4; })},
        {"height 0", with([](bmp_layout& s) { s.height = 0; })},
        {"height INT_MIN",
         with([](bmp_layout& s) { s.height = std::numeric_limits<std::int32_t>::min(); })},
        {"more dots than allowed", with([](bmp_layout& s) {
             s.width = 1 << 13;
             // 8192 x 2049 is one row more than 2^24 dots.
             s.height = (1 << 11) + 1;
             s.bits = 1;
         })},
        {"huge sizes in a tiny file", with([](bmp_layout& s) {
             // 16 million dots stay below 2^24, but at 24 bits they need 48,000,000 bytes and the
             // file holds 24. The claim has to be compared with the bytes present before it is
             // relied on.
             s.width = 4000;
             s.height = 4000;
         })},
        {"data offset beyond the file", with([](bmp_layout& s) { s.data_offset = 1 << 30; })},
        {"data offset near the end", with([](bmp_layout& s) { s.data_offset = 14 + 40 + 20; })},
        {"16 bits a dot", with([](bmp_layout& s) { s.bits = 16; })},
        {"RLE compression", with([](bmp_layout& s) { s.compression = 1; })},
        {"bit fields on 24 bits", with([](bmp_layout& s) {
             // Masks belong to 16 and 32 bits a dot, so compression 3 does not fit the 24 bits
             // kept from the base layout.
             s.compression = 3;
             s.masks = {0xFF0000, 0xFF00, 0xFF};
         })},
        {"palette beyond the file, dots said to begin inside the headers", with([](bmp_layout& s) {
             // With offset 0 the single 4-byte row lies within the file, so a check of the dots
             // alone would pass. The 200 claimed palette entries would run from byte 54 to 854 in
             // a file of 66 bytes.
             s.data_offset = 0;
             s.bits = 8;
             s.colours_used = 200;
             s.palette = {K, W};
             s.stored_rows = {std::string(4, '\0')};
             s.height = 1;
         })},
    };
    for (const case_t& c : cases) {
        EXPECT_FALSE(parse_bmp(c.file).has_value()) << c.what;
    }
}

TEST(format_bmp, one_bit_file_byte_for_byte) {
    // 10 x 2: row 0 (top) black at x 0 and 9, row 1 all white; a dot whose red is odd is
    // white, one whose red is even black.
    bmp_picture p(10, 2);
    p.set(0, 0, K);
    // The colour choice shows that neither brightness nor the other two channels matter: the
    // lowest bit of red alone decides. 0x010000 below is nearly black and still comes out white.
    p.set(9, 0, 0xFE00FF); // red even: black
    p.set(5, 1, 0x01FFFF); // red odd: white
    p.set(6, 1, 0x010000); // red odd: white
    std::string expected = "BM";
    // File header, info header, two palette entries of 4 bytes, then two rows: 10 bits take 2
    // bytes, padded to 4, so the dots fill 8 bytes and the file 70.
    u32(expected, 14 + 40 + 8 + 8);
    u32(expected, 0);
    u32(expected, 14 + 40 + 8);
    u32(expected, 40);
    u32(expected, 10);
    // Positive height, so the rows below run from bottom to top.
    u32(expected, 2);
    u16(expected, 1);
    u16(expected, 1);
    u32(expected, 0);
    u32(expected, 8);
    u32(expected, 2835);
    u32(expected, 2835);
    u32(expected, 2);
    u32(expected, 0);
    // Index 0 is black and index 1 white, so a set bit means a white dot.
    u32(expected, 0x000000);
    u32(expected, 0xFFFFFF);
    // Ten set bits: 0xFF covers x 0 to 7 and the top two bits of 0xC0 cover x 8 and 9. The six
    // unused bits stay 0.
    expected += bytes({0xFF, 0xC0, 0, 0}); // bottom row first: all white
    // 0x7F clears the top bit, x 0; 0x80 keeps x 8 white and clears x 9. The leftmost dot is
    // therefore the highest bit.
    expected += bytes({0x7F, 0x80, 0, 0}); // top row: x 0 and x 9 black
    EXPECT_EQ(format_bmp_1bit(p), expected);
}

TEST(format_bmp, twenty_four_bit_file_byte_for_byte_and_round_trips) {
    bmp_picture p(3, 2);
    p.set(0, 0, 0x123456);
    p.set(2, 1, 0xABCDEF);
    const std::string file = format_bmp_24bit(p);
    // Fatal, because the substrings below rely on this length; nine bytes of dots are padded to
    // twelve in each of the two rows.
    ASSERT_EQ(file.size(), 14u + 40u + 2u * 12u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    // Offset 28 is the bit depth: 14 bytes of file header, then 14 bytes into the info header.
    EXPECT_EQ(file.substr(28, 2), bytes({24, 0}));
    // Bottom row first, blue green red, padded from 9 to 12 bytes.
    EXPECT_EQ(file.substr(54, 12),
              bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xCD, 0xAB, 0, 0, 0}));
    EXPECT_EQ(file.substr(66, 12),
              bytes({0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
    const auto back = parse_bmp(file);
    ASSERT_TRUE(back.has_value());
    // All colours survive, since 24 bits store the three channels in full.
    EXPECT_EQ(dots_of(*back), dots_of(p));

    const auto two = parse_bmp(format_bmp_1bit(p));
    ASSERT_TRUE(two.has_value());
    // Red 0x12 is even, so the first dot turns black; red 0xAB is odd, so the last turns white
    // like the untouched ones. This is the loss that the 24-bit form avoids.
    EXPECT_EQ(dots_of(*two), (std::vector<std::vector<std::uint32_t>>{{K, W, W}, {W, W, W}}));
}

TEST(bmp_picture, outside_dots_are_white_and_sizes_are_bounded) {
    bmp_picture p(2, 2);
    p.set(5, 5, K);
    // Index arithmetic without a check of x would give -1 here, one place before the storage.
    p.set(-1, 0, K);
    EXPECT_EQ(p.at(5, 5), W);
    EXPECT_EQ(p.at(-1, 0), W);
    // A new picture is all white, and neither stray set() may have changed a held dot.
    EXPECT_EQ(p.rgb, std::vector<std::uint32_t>(4, W));
    EXPECT_EQ(bmp_picture(0, 5).rgb.size(), 0u);
    // One row above 2^24 dots, the same size the reader refuses; here it is an exception instead
    // of an empty result.
    EXPECT_THROW(bmp_picture(1 << 13, (1 << 11) + 1), std::length_error);
}

} // namespace
} // namespace kaltrix
