// How a picture becomes logo dots: by its lightness against the middle grey, or by error
// diffusion of the lightness. Pictures made here dot by dot; the files come in the codec's
// and the windows' tests.
#include "logo/logo_codec.h"
#include "logo/picture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

rgb_picture made(int width, int height, const std::function<std::uint32_t(int x, int y)>& rgb) {
    rgb_picture picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.rgb.push_back(rgb(x, y) & 0xFFFFFFU);
        }
    }
    return picture;
}

std::uint32_t grey(int level) {
    const auto g = static_cast<std::uint32_t>(level);
    return (g << 16) | (g << 8) | g;
}

// Printed dots of the dots in columns x0 ... x1 - 1 and rows y0 ... y1 - 1.
int printed_in(const logo_dots& dots, int x0, int x1, int y0, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            count += dots.get(x, y) ? 1 : 0;
        }
    }
    return count;
}

TEST(DotPrints, DarkerThanTheMiddleGreyByRec601Luma) {
    const struct {
        std::uint32_t rgb;
        std::int32_t lightness; // thousandths of 0 ... 255
        bool prints;
    } cases[] = {
        {0x000000, 0, true},       {0xFFFFFF, 255000, false},
        {0x7F7F7F, 127000, true},  {0x808080, 128000, false}, // the middle grey itself is light
        {0x00ADE8, 127999, true},                             // a hair below it
        {0x01BD93, 128000, false},                            // exactly on it
        {0xFF0000, 76245, true},                              // red
        {0x00FF00, 149685, false},                            // green
        {0x0000FF, 29070, true},                              // blue
        {0xFFFF00, 225930, false},                            // yellow
        {0x850000, 39767, true},   // dark red: an odd red component prints
        {0xC8C800, 177200, false}, // olive: an even one need not
    };
    std::vector<std::uint32_t> row;
    for (const auto& c : cases) {
        EXPECT_EQ(lightness_thousandths(c.rgb), c.lightness) << std::hex << c.rgb;
        EXPECT_EQ(dot_prints(c.rgb), c.prints) << std::hex << c.rgb;
        row.push_back(c.rgb);
    }
    // A picture's dots by the same rule.
    const int width = static_cast<int>(row.size());
    const rgb_picture picture =
        made(width, 1, [&](int x, int) { return row[static_cast<std::size_t>(x)]; });
    const logo_dots thresholded = dots_of_picture(picture, picture_rule::threshold);
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(thresholded.get(x, 0), cases[x].prints) << std::hex << cases[x].rgb;
    }
    EXPECT_EQ(dots_of_picture(picture).black, thresholded.black) << "threshold unless told";
}

// Grey level x in column x: the dots are exactly the columns darker than 50 % (0 ... 127).
TEST(DotsOfPicture, GreyRampPrintsExactlyBelowHalfLightness) {
    const logo_dots dots = dots_of_picture(made(256, 3, [](int x, int) { return grey(x); }));
    ASSERT_EQ(dots.width, 256);
    ASSERT_EQ(dots.height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 256; ++x) {
            EXPECT_EQ(dots.get(x, y), x < 128) << x << "," << y;
        }
    }
}

// Pure black and pure white carry no error: both rules keep every dot of such a picture.
TEST(DotsOfPicture, BlackAndWhitePicturesKeepTheirDotsUnderBothRules) {
    const auto black_at = [](int x, int y) { return (x * 3 + y * 5) % 7 < 3 || x == y; };
    const rgb_picture picture = made(
        37, 21, [&](int x, int y) { return black_at(x, y) ? logo_black_rgb : logo_white_rgb; });
    for (const picture_rule rule : {picture_rule::threshold, picture_rule::dither}) {
        const logo_dots dots = dots_of_picture(picture, rule);
        ASSERT_EQ(dots.width, 37);
        ASSERT_EQ(dots.height, 21);
        for (int y = 0; y < 21; ++y) {
            for (int x = 0; x < 37; ++x) {
                ASSERT_EQ(dots.get(x, y), black_at(x, y)) << x << "," << y;
            }
        }
    }
}

// An even grey, dithered over a whole logo, prints about as many dots as it is dark, spread
// over the picture: every 32 x 32 tile holds roughly its share.
TEST(DotsOfPicture, DitheredEvenGreyPrintsAsManyDotsAsItIsDark) {
    const struct {
        int level;
        double percent; // of the dots printed
        double tolerance;
    } cases[] = {
        {255, 0.0, 0.0},  // 0 % grey: not one dot
        {0, 100.0, 0.0},  // 100 %: every dot
        {191, 25.0, 3.0}, // 25 %: lightness 0.75 x 255 = 191.25
        {128, 50.0, 3.0}, // the middle grey, which the threshold leaves white
        {64, 75.0, 3.0},
    };
    for (const auto& c : cases) {
        const std::string what = "grey " + std::to_string(c.level);
        const rgb_picture picture = made(384, 96, [&](int, int) { return grey(c.level); });
        const logo_dots dots = dots_of_picture(picture, picture_rule::dither);
        ASSERT_EQ(dots.dot_count(), 384 * 96) << what;
        const double percent = 100.0 * printed_in(dots, 0, 384, 0, 96) / (384.0 * 96.0);
        EXPECT_NEAR(percent, c.percent, c.tolerance) << what;
        for (int ty = 0; ty < 96; ty += 32) {
            for (int tx = 0; tx < 384; tx += 32) {
                const double tile = 100.0 * printed_in(dots, tx, tx + 32, ty, ty + 32) / 1024.0;
                EXPECT_NEAR(tile, c.percent, c.tolerance) << what << " at " << tx << "," << ty;
            }
        }
    }
    // The threshold prints a 25 % grey not at all: dithering is what shows it.
    EXPECT_EQ(printed_in(dots_of_picture(made(384, 96, [](int, int) { return grey(191); })), 0, 384,
                         0, 96),
              0);
}

// A horizontal ramp from black to white, dithered: each band of 48 columns prints as many dots
// as its greys are dark on average, within 2 %.
TEST(DotsOfPicture, DitheredRampFollowsTheDarkness) {
    const auto level = [](int x) { return (x * 255 + 191) / 383; };
    const logo_dots dots = dots_of_picture(
        made(384, 96, [&](int x, int) { return grey(level(x)); }), picture_rule::dither);
    for (int band = 0; band < 8; ++band) {
        const int x0 = band * 48;
        double darkness = 0;
        for (int x = x0; x < x0 + 48; ++x) {
            darkness += (255.0 - level(x)) / 255.0;
        }
        const double expected = 100.0 * darkness / 48.0;
        const double percent = 100.0 * printed_in(dots, x0, x0 + 48, 0, 96) / (48.0 * 96.0);
        EXPECT_NEAR(percent, expected, 2.0) << "band " << band;
    }
}

// Scaled into the logo: the limiting side fills it, the other keeps the proportion, and each
// dot is the mean of what it covers.
TEST(FitPicture, ScalesDownKeepingProportionsAndAveraging) {
    const struct {
        int w, h, fitted_w, fitted_h;
    } sizes[] = {{800, 200, 384, 96}, {1000, 100, 384, 38}, {100, 400, 24, 96}, {385, 96, 384, 96},
                 {5000, 1, 384, 1},   {1, 5000, 1, 96},     {384, 96, 384, 96}, {10, 10, 10, 10}};
    for (const auto& c : sizes) {
        rgb_picture picture;
        picture.width = c.w;
        picture.height = c.h;
        picture.rgb.assign(static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h), 0x204060);
        const rgb_picture fitted = fit_picture(picture, 384, 96);
        EXPECT_EQ(fitted.width, c.fitted_w) << c.w << " x " << c.h;
        EXPECT_EQ(fitted.height, c.fitted_h) << c.w << " x " << c.h;
        ASSERT_EQ(fitted.rgb.size(),
                  static_cast<std::size_t>(fitted.width) * static_cast<std::size_t>(fitted.height));
        // One colour stays that colour.
        EXPECT_TRUE(std::all_of(fitted.rgb.begin(), fitted.rgb.end(),
                                [](std::uint32_t rgb) { return rgb == 0x204060; }));
    }
    // Black and white columns of one dot, halved: every dot the mean grey.
    rgb_picture stripes;
    stripes.width = 768;
    stripes.height = 192;
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 768; ++x) {
            stripes.rgb.push_back(x % 2 == 0 ? 0x000000 : 0xFFFFFF);
        }
    }
    const rgb_picture grey = fit_picture(stripes, 384, 96);
    ASSERT_EQ(grey.width, 384);
    ASSERT_EQ(grey.height, 96);
    EXPECT_TRUE(std::all_of(grey.rgb.begin(), grey.rgb.end(),
                            [](std::uint32_t rgb) { return rgb == 0x808080; }))
        << std::hex << grey.rgb[0];
}

} // namespace
} // namespace kaltrix
