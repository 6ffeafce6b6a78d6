/*
 * Checks how a black-and-white logo travels as numbered text records. A record holds 24 decimal
 * values of eight dots, 192 dots in all, and dots are numbered row by row from the top left, so a
 * record need not end where a row does. A picture is thresholded into dots, the dots are packed
 * record by record, and unpacking feeds the dots it consumed into the start position of the next
 * record. Sizes, positions and texts are treated as possibly absurd, so much of the checking is
 * about extremes of int and int64 and about dots outside the picture, which read as white and are
 * dropped when written. The last part covers the receipt parameter text, whose unknown tail has to
 * survive a read and a write.
 */
#include "base/errors.h"
#include "logo/logo_codec.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kaltrix {
namespace {

// The 24 values of a record text ("v;v;...;"), as numbers.
std::vector<int> values_of(const std::string& text) {
    // Uses EXPECT and not ASSERT, because gtest's fatal checks work only in functions that return
    // void.
    std::vector<int> values;
    std::size_t pos = 0;
    // pos ends one past the last ';', so it equals the text's length exactly when nothing follows
    // that separator.
    for (std::size_t sep; (sep = text.find(';', pos)) != std::string::npos; pos = sep + 1)
        values.push_back(std::stoi(text.substr(pos, sep - pos)));
    EXPECT_EQ(pos, text.size()) << "text after the last ';' in " << text;
    return values;
}

std::string repeat(const std::string& field, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += field;
    return text;
}

// A record as read_record hands it out: table number, record number, then the values.
std::string as_read(int record, const std::string& values) {
    // Unpacking skips these two leading items, whereas packing does not produce them, so tests put
    // them in front of packed text.
    return "136;" + std::to_string(record) + ";" + values;
}

logo_dots random_dots(int width, int height, unsigned seed) {
    logo_dots dots(width, height);
    // The generator is seeded explicitly, so a failing picture comes back the same on the next
    // run.
    std::mt19937 gen(seed);
    for (auto& d : dots.black)
        d = static_cast<std::uint8_t>(gen() & 1U);
    return dots;
}

// --- sizes -------------------------------------------------------------------------------

TEST(LogoRecordCount, CoversEveryDot) {
    // The count is width * height / 192 rounded up: 200 x 50 = 10000 dots need 52.08, hence 53.
    // 50000 x 50000 = 2.5 thousand million no longer fits an int, so the product needs 64 bits,
    // and a count too large for int stops at INT_MAX. With -8 x -50 the product is positive, so
    // the signs have to be checked before multiplying.
    struct Case {
        int width, height, records;
    } const cases[] = {
        {384, 96, 192},
        {200, 50, 53},
        {208, 50, 55},
        {1, 1, 1},
        {8, 24, 1},
        {193, 1, 2},
        {0, 96, 0},
        {384, 0, 0},
        {-8, 50, 0},
        {-8, -50, 0},
        {50000, 50000, 13020834},
        {INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logo_record_count(c.width, c.height), c.records) << c.width << " x " << c.height;
}

TEST(RoundWidthUp, NextMultipleOfEight) {
    // Up means towards larger numbers for negative widths as well: -3 becomes 0, while -8 is
    // already a multiple. For INT_MAX the next multiple, 2^31, does not fit an int, so the result
    // is the largest one below, 2147483640.
    struct Case {
        int x, rounded;
    } const cases[] = {
        {201, 208}, {208, 208}, {1, 8}, {7, 8},  {8, 8},   {9, 16},
        {384, 384}, {383, 384}, {0, 0}, {-3, 0}, {-8, -8}, {INT_MAX, INT_MAX - INT_MAX % 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_width_up(c.x), c.rounded) << c.x;
}

// --- the picture -------------------------------------------------------------------------

TEST(LogoDots, OutsideThePictureIsWhiteAndUntouched) {
    logo_dots dots(3, 2);
    ASSERT_EQ(dots.black.size(), 6U);
    EXPECT_EQ(dots.dot_count(), 6);
    // Column 2 of row 1 in a picture 3 wide is dot 1 * 3 + 2 = 5, so the two forms of get() must
    // agree.
    dots.set(2, 1, true);
    EXPECT_TRUE(dots.get(5));
    EXPECT_TRUE(dots.get(2, 1));

    // (3, 0) is the telling case: it computes to dot 3, which exists as (0, 1), so a check of the
    // dot number alone would wrongly paint the next row. The last pair would overflow if it were
    // multiplied in int.
    const std::pair<int, int> outside[] = {{3, 0}, {-1, 0}, {0, 2}, {0, -1}, {INT_MAX, INT_MAX}};
    for (auto [x, y] : outside) {
        dots.set(x, y, true);
        EXPECT_FALSE(dots.get(x, y)) << x << "," << y;
    }
    // The same rule for the form that takes a dot number: 6 is the first number past the end.
    for (std::int64_t n : {std::int64_t{-1}, std::int64_t{6}, INT64_MIN, INT64_MAX}) {
        dots.set(n, true);
        EXPECT_FALSE(dots.get(n)) << n;
    }
    EXPECT_EQ(dots.black, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));

    // Fields set by hand that disagree with the dots held stay inside what is held.
    dots.height = 1000;
    // 999 is below the claimed 3 * 1000 dots but beyond the 6 that are held, so the bound must
    // come from the storage and not from the two fields.
    dots.set(999, true);
    EXPECT_EQ(dots.black.size(), 6U);
    EXPECT_FALSE(dots.get(0, 999));
}

TEST(LogoDots, SizesFromAPeerAreBounded) {
    // Negative and zero sizes give an empty picture without an error; sizes far too large throw
    // before storage for them is asked for.
    EXPECT_EQ(logo_dots(-5, 10).dot_count(), 0);
    EXPECT_EQ(logo_dots(0, 96).black.size(), 0U);
    EXPECT_FALSE(logo_dots(0, 96).get(0));
    EXPECT_THROW(logo_dots(INT_MAX, INT_MAX), format_error);
    EXPECT_THROW(logo_dots(100000, 100000), format_error);
}

TEST(DotsFromPicture, DarkerThanTheMiddleGreyPrints) {
    // A colour picture: only the lightness decides (dark red prints, olive does not, whatever
    // the parity of their red).
    const std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0x7F7F7F, 0x808080, 0x850000, 0xC8C800};
    // 0x7F7F7F and 0x808080 sit on either side of the threshold: 127 prints and 128 does not. The
    // picture is one row high, so the callback can ignore y.
    const auto dots = dots_from_picture(6, 1, 6, 1, [&](int x, int) { return colours[x]; });
    EXPECT_EQ(dots.black, (std::vector<std::uint8_t>{1, 0, 1, 0, 1, 0}));
}

TEST(DotsFromPicture, TakesTheTopLeftAndAsksOnlyInside) {
    // The cases cover a picture larger than the logo, one slightly narrower, one narrower but
    // taller, and one with no dots at all, for which the callback must not be called.
    struct Case {
        int width, height, picture_width, picture_height;
    } const cases[] = {
        {384, 96, 500, 200}, // a large BMP: its top-left 384 x 96
        {208, 10, 201, 10},  // rounded width: the extra columns stay white
        {16, 16, 4, 20},
        {8, 8, 0, 0},
    };
    for (const auto& c : cases) {
        int calls = 0;
        const auto dots =
            dots_from_picture(c.width, c.height, c.picture_width, c.picture_height,
                              [&](int x, int y) -> std::uint32_t {
                                  ++calls;
                                  // Coordinates must lie inside both the picture and the logo, so
                                  // a caller's callback can index its picture without checks of
                                  // its own.
                                  EXPECT_TRUE(x >= 0 && x < c.picture_width && x < c.width);
                                  EXPECT_TRUE(y >= 0 && y < c.picture_height && y < c.height);
                                  return 0; // black
                              });
        ASSERT_EQ(dots.width, c.width);
        ASSERT_EQ(dots.height, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The callback answers black everywhere, so a black dot marks exactly what was
                // copied and a white one what was left alone.
                const bool inside = x < c.picture_width && y < c.picture_height;
                ASSERT_EQ(dots.get(x, y), inside) << x << "," << y;
            }
        }
        // No dot of the overlap is asked for twice: for 208 x 10 over 201 x 10 that makes 2010
        // calls.
        EXPECT_EQ(calls, std::min(c.width, c.picture_width) * std::min(c.height, c.picture_height));
    }
}

TEST(PaintDots, PaintsOnlyDotsInThePicture) {
    // Ten dots, five to a row. The two black ones, numbers 1 and 5, lie in different rows, so
    // mixing up x and y would show.
    logo_dots dots(5, 2);
    dots.set(1, 0, true);
    dots.set(0, 1, true);
    // The range starts at first and is clipped to 0 ... 9: -3 with 5 dots covers -3 ... 1 and
    // paints 0 and 1. In the last case first + count exceeds int64, so the end cannot simply be
    // added up.
    struct Case {
        std::int64_t first, count;
        std::vector<int> painted; // dot numbers
    } const cases[] = {
        {0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {4, 3, {4, 5, 6}},
        {-3, 5, {0, 1}},
        {8, 192, {8, 9}},
        {10, 5, {}},
        {-5, 5, {}},
        {3, 0, {}},
        {INT64_MIN, INT64_MAX, {}},
        {INT64_MAX - 1, INT64_MAX, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> painted;
        paint_dots(dots, c.first, c.count, [&](int x, int y, std::uint32_t rgb) {
            // Rebuilds the dot number from the coordinates, which checks the split into row and
            // column and, through the vector comparison, the ascending order.
            const int n = y * 5 + x;
            painted.push_back(n);
            EXPECT_EQ(rgb, dots.get(x, y) ? logo_black_rgb : logo_white_rgb) << n;
        });
        EXPECT_EQ(painted, c.painted) << c.first << " + " << c.count;
    }
    std::vector<std::uint32_t> colours;
    paint_dots(dots, 0, dots.dot_count(),
               [&](int, int, std::uint32_t rgb) { colours.push_back(rgb); });
    EXPECT_EQ(colours[1], 0x000000U);
    EXPECT_EQ(colours[5], 0x000000U);
    EXPECT_EQ(colours[0], 0xFFFFFFU);
}

// --- packing -----------------------------------------------------------------------------

TEST(PackLogoRecord, FirstDotIsBitSeven) {
    // The first dot weighs 128 and the eighth 1: 0 1 1 0 0 1 0 1 is 64 + 32 + 4 + 1 = 101. Values
    // are plain decimal without leading zeros.
    struct Case {
        std::vector<std::uint8_t> first_eight;
        int value;
    } const cases[] = {
        {{0, 1, 1, 0, 0, 1, 0, 1}, 101}, // three digits, never "11"
        {{1, 0, 0, 0, 0, 0, 0, 0}, 128}, {{0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {{1, 1, 1, 1, 1, 1, 1, 1}, 255}, {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 1, 0, 1, 0}, 10},
    };
    for (const auto& c : cases) {
        logo_dots dots(8, 1);
        dots.black = c.first_eight;
        const std::string text = pack_logo_record(dots, 1);
        // The picture ends after 8 dots, so the other 23 values are written as 0 to keep the
        // record at its full 24.
        EXPECT_EQ(text, std::to_string(c.value) + ";" + repeat("0;", 23));
    }
}

TEST(PackLogoRecord, LastRecordOf200x50CarriesWhiteDotsBeyondThePicture) {
    logo_dots dots(200, 50);
    dots.black.assign(dots.black.size(), 1);
    ASSERT_EQ(logo_record_count(200, 50), 53);
    // 52 full records, then 10000 - 9984 = 16 dots of the picture and 176 beyond it.
    EXPECT_EQ(pack_logo_record(dots, 52), repeat("255;", 24));
    EXPECT_EQ(pack_logo_record(dots, 53), "255;255;" + repeat("0;", 22));
    // Record numbers past the end or below 1 give an all-white record and no error. INT_MIN also
    // needs care, because subtracting 1 from it in int would overflow.
    EXPECT_EQ(pack_logo_record(dots, 54), repeat("0;", 24));
    EXPECT_EQ(pack_logo_record(dots, 0), repeat("0;", 24));
    EXPECT_EQ(pack_logo_record(dots, INT_MIN), repeat("0;", 24));
    EXPECT_EQ(pack_logo_record(dots, INT_MAX), repeat("0;", 24));
}

TEST(PackLogoRecord, Width201IsWrittenInRowsOf208WithWhiteEnds) {
    // What the write does: the width goes up to the next multiple of 8, the picture stays
    // 201 wide, so columns 201 ... 207 of every row are beyond it.
    const int picture_width = 201, height = 12;
    const int width = round_width_up(picture_width);
    ASSERT_EQ(width, 208);
    // The callback is black throughout, so any white dot must come from the columns added by
    // rounding.
    const auto dots = dots_from_picture(width, height, picture_width, height,
                                        [](int, int) -> std::uint32_t { return 0; });
    std::vector<int> bytes;
    // 208 * 12 = 2496 dots make exactly 13 records. A row of 208 is longer than a record of 192,
    // so the values are joined first and looked at by row afterwards; a row takes 26 of them.
    for (int k = 1; k <= logo_record_count(width, height); ++k) {
        const auto values = values_of(pack_logo_record(dots, k));
        ASSERT_EQ(values.size(), 24U);
        bytes.insert(bytes.end(), values.begin(), values.end());
    }
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(26 * height));
    for (int row = 0; row < height; ++row) {
        for (int b = 0; b < 25; ++b)
            EXPECT_EQ(bytes[static_cast<std::size_t>(26 * row + b)], 255) << row << "/" << b;
        // dots 200 ... 207: dot 200 is in the picture, 201 ... 207 are white
        EXPECT_EQ(bytes[static_cast<std::size_t>(26 * row + 25)], 128) << row;
    }
    for (std::size_t i = static_cast<std::size_t>(26 * height); i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0);
}

// --- unpacking ---------------------------------------------------------------------------

TEST(UnpackLogoRecord, ValuesAsTheRegisterSendsThem) {
    // A field is evaluated as value * 10 + (character - '0') for any character, and the low 8 bits
    // are kept, so odd text gives odd dots but no error. A field counts 8 dots only when its ';'
    // is present, and the two leading items are skipped without being checked.
    struct Case {
        std::string text;
        int consumed;
        std::vector<std::uint8_t> first_eight; // the rest of the record stays white
    } const cases[] = {
        {as_read(1, "101;"), 8, {0, 1, 1, 0, 0, 1, 0, 1}},
        {as_read(1, "300;"), 8, {0, 0, 1, 0, 1, 1, 0, 0}}, // 300 - 256 = 44
        {as_read(1, "0101;"), 8, {0, 1, 1, 0, 0, 1, 0, 1}},
        {as_read(1, "12a;"), 8, {1, 0, 1, 0, 1, 0, 0, 1}}, // (12 x 10 + 'a' - '0') = 169
        {as_read(1, "-1;"), 8, {1, 1, 1, 0, 0, 0, 1, 1}},  // -3 x 10 + 1 = -29 = 227
        {as_read(1, ";"), 8, {0, 0, 0, 0, 0, 0, 0, 0}},    // empty: 0
        {as_read(1, "255"), 0, {0, 0, 0, 0, 0, 0, 0, 0}},  // no ";": not a field
        {as_read(1, "255;77"), 8, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"136;1", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"255;255;", 0, {0, 0, 0, 0, 0, 0, 0, 0}}, // only the two leading items
        {"", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {std::string("136;1;9999999999999999999999;"), 8, {}}, // wraps, no overflow trap
    };
    for (const auto& c : cases) {
        logo_dots dots(16, 12);
        EXPECT_EQ(unpack_logo_record(c.text, 0, dots), c.consumed) << c.text;
        // An empty list means that just the number of consumed dots is checked for that text.
        if (c.first_eight.empty())
            continue;
        EXPECT_EQ(std::vector<std::uint8_t>(dots.black.begin(), dots.black.begin() + 8),
                  c.first_eight)
            << c.text;
        for (std::size_t i = 8; i < dots.black.size(); ++i)
            ASSERT_EQ(dots.black[i], 0) << c.text << " dot " << i;
    }
}

TEST(UnpackLogoRecord, ZeroBitsTurnDotsWhite) {
    logo_dots dots(16, 1);
    // Starts all black so that clearing can be seen: 15 is 0000 1111, which whitens dots 0 to 3.
    // Dots 8 to 15 have no field in the text and must keep their colour.
    dots.black.assign(16, 1);
    EXPECT_EQ(unpack_logo_record(as_read(1, "15;"), 0, dots), 8);
    EXPECT_EQ(dots.black,
              (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(UnpackLogoRecord, AtMost24ValuesAnd192Dots) {
    // The picture has room for the 240 dots that 30 fields describe, so the stop at 192 comes from
    // the record's own limit.
    logo_dots dots(384, 2);
    EXPECT_EQ(unpack_logo_record(as_read(1, repeat("255;", 30)), 0, dots), 192);
    for (int n = 0; n < 384 * 2; ++n)
        ASSERT_EQ(dots.get(std::int64_t{n}), n < 192) << n;
}

TEST(UnpackLogoRecord, DotsBeyondThePictureAreDropped) {
    logo_dots dots(200, 50);
    const std::int64_t first = 52 * 192; // record 53
    // Just the first 16 dots, 9984 to 9999, fall inside the picture, but all 192 are reported as
    // consumed. The caller's counter has to move by whole records whatever was dropped.
    EXPECT_EQ(unpack_logo_record(as_read(53, repeat("255;", 24)), first, dots), 192);
    EXPECT_EQ(dots.black.size(), 10000U);
    for (std::int64_t n = 0; n < 10000; ++n)
        ASSERT_EQ(dots.get(n), n >= first) << n;

    // A dot counter far outside the picture, either way, drops everything and still counts.
    for (std::int64_t start : {std::int64_t{-192}, std::int64_t{-100}, std::int64_t{10000},
                               INT64_MIN, INT64_MAX, INT64_MAX - 100}) {
        logo_dots fresh(200, 50);
        // The starts near INT64_MAX would overflow if the dot index were added to them unchecked.
        EXPECT_EQ(unpack_logo_record(as_read(1, repeat("255;", 24)), start, fresh), 192);
        int set = 0;
        for (auto d : fresh.black)
            set += d;
        // Starting at -100 the record covers -100 to 91, so 92 dots land in the picture; the other
        // starts miss it completely.
        EXPECT_EQ(set, start == -100 ? 92 : 0) << start;
    }
}

TEST(UnpackLogoRecord, GarbageNeverLeavesThePicture) {
    // A fixed seed makes the 3000 rounds repeatable.
    std::mt19937 gen(20240611);
    // ';' is listed four times so that texts often contain enough fields to reach the picture; the
    // rest mixes digits with characters that are not digits, among them bytes above 0x7F.
    const std::string alphabet = "0123456789;;;;-a\x05\xFF\xC0 ";
    for (int round = 0; round < 3000; ++round) {
        // Zero is a possible width or height, so empty pictures take part as well.
        const int width = static_cast<int>(gen() % 40);
        const int height = static_cast<int>(gen() % 10);
        logo_dots dots(width, height);
        const std::size_t dot_total = dots.black.size();
        std::string text(gen() % 200, '0');
        for (auto& ch : text)
            ch = alphabet[gen() % alphabet.size()];
        // From -200 to 399, while the largest picture has 39 * 9 = 351 dots, so records start
        // before, inside and after it.
        const std::int64_t first = static_cast<std::int64_t>(gen() % 600) - 200;

        const int consumed = unpack_logo_record(text, first, dots);

        // 8 dots for each field ending with ";" after the first two items, at most 24.
        int separators = 0;
        for (char ch : text)
            separators += ch == ';';
        // The clamp covers texts with fewer than two separators, where the difference is negative,
        // and those with more than 24 fields.
        EXPECT_EQ(consumed, 8 * std::clamp(separators - 2, 0, 24)) << text;
        ASSERT_EQ(dots.black.size(), dot_total);
        for (std::size_t i = 0; i < dot_total; ++i) {
            // Dots are stored as 0 or 1; any other value would upset code that adds them up or
            // compares whole vectors.
            ASSERT_LE(dots.black[i], 1);
            const auto n = static_cast<std::int64_t>(i);
            // The picture began white, so a black dot outside the range can only be a stray write.
            if (n < first || n >= first + consumed) {
                ASSERT_EQ(dots.black[i], 0) << "dot " << n << " outside the record's range";
            }
        }
    }
}

// --- both ways ---------------------------------------------------------------------------

TEST(LogoRecords, PackThenUnpackGivesThePictureBack) {
    // Most sizes make the parts misalign on purpose: 17 x 3 has rows that end inside a value, and
    // 193 x 2 = 386 dots leaves two for a third record.
    struct Case {
        int width, height;
    } const cases[] = {
        {384, 96}, {200, 50}, {208, 50}, {8, 1}, {1, 1}, {17, 3}, {192, 1}, {193, 2},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        // A new seed for each size, so the pictures differ but stay reproducible.
        const auto original = random_dots(c.width, c.height, seed++);
        logo_dots read_back(c.width, c.height);
        // The read loop: one record after another, the counter moved by what each consumed.
        std::int64_t n = 0;
        const int records = logo_record_count(c.width, c.height);
        for (int k = 1; k <= records; ++k)
            n += unpack_logo_record(as_read(k, pack_logo_record(original, k)), n, read_back);
        // The counter ends on whole records, so it passes the dot count when the last record is
        // partly empty: 1 x 1 ends at 192.
        EXPECT_EQ(n, std::int64_t{records} * 192);
        EXPECT_EQ(read_back.black, original.black) << c.width << " x " << c.height;
    }
}

// --- receipt parameters ------------------------------------------------------------------

TEST(ReceiptParameters, Parse) {
    // The first two items are skipped whatever they hold, even when empty. The flag is kept as a
    // number, so 7 stays 7, and a negative width is passed on unchanged. Everything after the
    // fifth ';' is the tail, byte for byte, including empty fields, high bytes and a missing end
    // mark.
    struct Case {
        std::string text;
        int print_flag, width, height;
        std::string tail;
    } const cases[] = {
        {"5;1;1;384;96;0;1;2;3;4;5;6;7;8;", 1, 384, 96, "0;1;2;3;4;5;6;7;8;"},
        {"5;1;0;208;50;", 0, 208, 50, ""},
        {"5;1;1;0;0;x;;\xC0\xFF;", 1, 0, 0, "x;;\xC0\xFF;"},
        {"5;1;1;-8;96;tail without end", 1, -8, 96, "tail without end"},
        {";;7;1;2;", 7, 1, 2, ""},
    };
    for (const auto& c : cases) {
        const auto p = parse_receipt_parameters(c.text);
        ASSERT_TRUE(p.has_value()) << c.text;
        EXPECT_EQ(p->print_flag, c.print_flag) << c.text;
        EXPECT_EQ(p->width, c.width) << c.text;
        EXPECT_EQ(p->height, c.height) << c.text;
        EXPECT_EQ(p->tail, c.tail) << c.text;
    }
}

TEST(ReceiptParameters, FewerThanFiveSeparatorsIsIncomplete) {
    // Separators are counted and not fields, so "5;1;1;384;96" is incomplete without its last ';'.
    // "5;1;x;y;" gives no value instead of throwing, which shows that the count is checked before
    // any number is converted.
    for (const char* text : {"5;1;1;384;", "5;1;1;384;96", "5;1;", "5;1", "", "5;1;x;y;"})
        EXPECT_FALSE(parse_receipt_parameters(text).has_value()) << text;
}

TEST(ReceiptParameters, FieldThatIsNoNumberThrowsConversionError) {
    // An empty field is an error among the three numbers, and so is a number with anything after
    // it, as in "9a".
    struct Case {
        std::string text, bad_field;
    } const cases[] = {
        {"5;1;x;384;96;", "x"},
        {"5;1;1;;96;", ""},
        {"5;1;1;384;9a;0;", "9a"},
        {"5;1;;384;96;", ""},
    };
    for (const auto& c : cases) {
        // Caught by hand, because the message has to be inspected as well as the type.
        try {
            (void)parse_receipt_parameters(c.text);
            ADD_FAILURE() << "no conversion error for " << c.text;
        } catch (const conversion_error& e) {
            // The fixed parts of the message are in code page 1251, hence cp(); the offending
            // field stands between them as it was received.
            EXPECT_EQ(std::string(e.what()), cp("«") + c.bad_field + cp("» — не целое число"));
        }
    }
}

TEST(ReceiptParameters, TextForWritingAndBack) {
    // The writing form begins at the flag, without the two leading items that the reading form
    // skips.
    EXPECT_EQ(receipt_parameters_text(true, 384, 96, ""), "1;384;96;");
    EXPECT_EQ(receipt_parameters_text(false, 208, 50, "0;1;\xC0;"), "0;208;50;0;1;\xC0;");

    // Read, change the size, write: the tail goes back as the register had it.
    const auto read = parse_receipt_parameters("5;1;0;16;16;3;;9;");
    ASSERT_TRUE(read.has_value());
    const std::string written = receipt_parameters_text(true, 208, 50, read->tail);
    EXPECT_EQ(written, "1;208;50;3;;9;");
    // The two leading items are put back in front because parsing expects them. The empty field
    // within the tail must still be there after the full trip.
    const auto again = parse_receipt_parameters("5;1;" + written);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->print_flag, 1);
    EXPECT_EQ(again->width, 208);
    EXPECT_EQ(again->height, 50);
    EXPECT_EQ(again->tail, read->tail);
}

} // namespace
} // namespace kaltrix
