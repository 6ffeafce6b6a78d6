// The core's 1-bit BMP files: dots through a file and back, the rows either way up, the
// palette deciding what prints, and every file that is not one refused whatever its bytes.
#include "logo/mono_bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kaltrix {
namespace {

logo_dots pattern(int width, int height) {
    logo_dots dots(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            dots.set(x, y, (x * 7 + y * 3) % 5 == 0);
        }
    }
    return dots;
}

TEST(mono_bmp, dots_go_through_a_file_and_back) {
    for (const auto& [width, height] : {std::pair{1, 1}, {31, 2}, {33, 5}, {384, 96}}) {
        const logo_dots dots = pattern(width, height);
        const std::optional<logo_dots> back = decode_mono_bmp(encode_mono_bmp(dots));
        ASSERT_TRUE(back) << width;
        EXPECT_EQ(back->width, width);
        EXPECT_EQ(back->height, height);
        EXPECT_EQ(back->black, dots.black) << width;
    }
    EXPECT_EQ(encode_mono_bmp(logo_dots()), "");
}

TEST(mono_bmp, rows_top_down_and_a_palette_the_other_way_round) {
    const logo_dots dots = pattern(9, 4);
    std::string file = encode_mono_bmp(dots);
    // Height -4: the same rows read top-down, so the picture comes out upside down.
    file[22] = static_cast<char>(0xFC);
    file[23] = file[24] = file[25] = static_cast<char>(0xFF);
    const std::optional<logo_dots> flipped = decode_mono_bmp(file);
    ASSERT_TRUE(flipped);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(flipped->get(x, y), dots.get(x, 3 - y)) << x << "," << y;
        }
    }
    // Index 0 white and 1 black: every dot the other colour.
    std::string swapped = encode_mono_bmp(dots);
    for (int i = 0; i < 3; ++i) {
        swapped[54 + i] = static_cast<char>(0xFF);
        swapped[58 + i] = 0;
    }
    const std::optional<logo_dots> inverted = decode_mono_bmp(swapped);
    ASSERT_TRUE(inverted);
    for (std::int64_t n = 0; n < dots.dot_count(); ++n) {
        EXPECT_NE(inverted->get(n), dots.get(n)) << n;
    }
}

TEST(mono_bmp, refuses_what_is_no_1_bit_bmp) {
    const std::string good = encode_mono_bmp(pattern(40, 10));
    std::vector<std::string> wrong{"", "BM", good.substr(0, 53), good.substr(0, good.size() - 1)};
    const auto changed = [&good](std::size_t at, char value) {
        std::string file = good;
        file[at] = value;
        return file;
    };
    wrong.push_back(changed(0, 'X'));                      // no "BM"
    wrong.push_back(changed(28, 8));                       // 8 bits a dot
    wrong.push_back(changed(30, 1));                       // compressed
    wrong.push_back(changed(18, 0));                       // width 40 -> 0
    wrong.push_back(changed(10, static_cast<char>(0xF0))); // pixels past the end
    wrong.push_back(changed(21, 0x7F));                    // a width of billions
    for (const std::string& file : wrong) {
        EXPECT_FALSE(decode_mono_bmp(file)) << file.size();
    }
}

} // namespace
} // namespace kaltrix
