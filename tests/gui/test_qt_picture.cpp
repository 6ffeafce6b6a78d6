// The picture codec over QImage, without a display: BMP files of every depth made byte by byte
// and as Qt writes them, PNG, GIF and JPEG, garbage and cut-off files refused, sizes refused
// before Qt allocates anything, the 1-bit BMP of logo dots, and the dots of decoded pictures.
#include "gui/picture/qt_picture.h"

#include "gif_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12. Higher bits are cut off, which
// u32 and the core header's narrow fields rely on.
void u16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so 40 is written as 28 00 00 00.
void u32(std::string& out, std::uint32_t v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
}

// The casts to unsigned char keep bytes from 0x80 up from turning negative and filling the high
// bits. at() throws when the file is too short, so a bad offset cannot read past the end.
std::uint32_t read_u16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes.at(at)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 8;
}

// Joins two little-endian halves; the shift binds before the "or", so only the second half moves
// up.
std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    return read_u16(bytes, at) | read_u16(bytes, at + 2) << 16;
}

// A BMP file built field by field.
struct bmp_layout {
    // Signed, so that a test can also write sizes a decoder has to refuse.
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: top-down
    int bits = 24;
    // Only the value 12 changes the layout build writes; any other value is stored as given in
    // front of the same 40-byte form.
    std::uint32_t header = 40; // 12: BITMAPCOREHEADER
    std::uint32_t compression = 0;
    // Written as given and not compared with the palette, so a file can claim more colours than it
    // holds.
    std::uint32_t colours_used = 0;
    std::vector<std::uint32_t> palette{};   // 0xRRGGBB
    std::vector<std::uint32_t> masks{};     // after a 40-byte header
    std::vector<std::string> stored_rows{}; // in file order, padding included
    // 0 is a real value that goes into the file, hence the negative mark for "work it out".
    std::int64_t data_offset = -1;          // -1: right after the palette
};

// Puts together the 14-byte file header, the info header with masks and palette, and the rows.
// Nothing is checked for consistency: the refusal tests depend on contradictory fields reaching
// the file unchanged.
std::string build(const bmp_layout& s) {
    std::string info;
    // The core header holds width and height in 16 bits each and has no compression or colour
    // count, so those fields of the layout are ignored here.
    if (s.header == 12) {
        u32(info, 12);
        u16(info, static_cast<std::uint32_t>(s.width));
        u16(info, static_cast<std::uint32_t>(s.height));
        u16(info, 1);
        u16(info, static_cast<std::uint32_t>(s.bits));
    } else {
        u32(info, s.header);
        u32(info, static_cast<std::uint32_t>(s.width));
        u32(info, static_cast<std::uint32_t>(s.height));
        u16(info, 1);
        u16(info, static_cast<std::uint32_t>(s.bits));
        u32(info, s.compression);
        // The size of the pixel data; the format allows 0 here for uncompressed pixels.
        u32(info, 0);
        u32(info, 2835);
        u32(info, 2835);
        u32(info, s.colours_used);
        u32(info, 0);
        // Masks become part of info, so the computed data offset already lies behind them.
        for (const std::uint32_t m : s.masks) {
            u32(info, m);
        }
    }
    // Each colour goes out as blue, green, red. After an info header an entry takes a fourth, zero
    // byte; after a core header it has three.
    for (const std::uint32_t c : s.palette) {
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
    // 14 is the length of the file header. A 24-bit file without a palette gets 14 + 40 = 54; a
    // two-colour one gets 62.
    const auto offset = static_cast<std::uint32_t>(
        s.data_offset >= 0 ? s.data_offset : 14 + std::int64_t(info.size()));
    std::string file = "BM";
    // Counted from the real contents, so the size field is right even when other fields are not.
    u32(file, static_cast<std::uint32_t>(14 + info.size() + data.size()));
    u32(file, 0);
    u32(file, offset);
    return file + info + data;
}

// Takes ints so that values above 127 can be listed without a narrowing error; each keeps its low
// eight bits.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// An image as Qt's writer stores it in a format.
std::string written(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(writer.write(image)) << format;
    return out.toStdString();
}

using colour_rows = std::vector<std::vector<std::uint32_t>>;

// Top row first, the same shape as the expected colours in the tests, so that a whole picture is
// compared at once.
colour_rows colours_of(const rgb_picture& p) {
    colour_rows rows;
    for (int y = 0; y < p.height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < p.width; ++x) {
            row.push_back(p.at(x, y));
        }
        rows.push_back(row);
    }
    return rows;
}

// pixel() returns the alpha in its top byte; it is masked off so that the result can be compared
// with the colours of a decoded picture.
colour_rows colours_of(const QImage& image) {
    colour_rows rows;
    for (int y = 0; y < image.height(); ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < image.width(); ++x) {
            row.push_back(image.pixel(x, y) & 0xFFFFFFU);
        }
        rows.push_back(row);
    }
    return rows;
}

constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0x000000, W = 0xFFFFFF;

const qt_picture codec;

// Expected colours are worked out by hand from the stored bytes, so the decoder is checked against
// the format and not against Qt's own writer.
TEST(qt_picture_decode, bmp_files_made_byte_by_byte) {
    struct case_t {
        const char* what;
        bmp_layout layout;
        colour_rows colours; // top row first
    };
    // In the first case AA 80 gives the bits 1010 1010 1, white and black in turn; being stored
    // first, it is the bottom row. FF 00 gives eight white dots and a black one, the top row. With
    // 4 bits, 12 30 reads as indexes 1, 2, 3: red, green, blue. With 24 bits, 33 22 11 is blue,
    // green, red and so 0x112233.
    const std::vector<case_t> cases{
        {"1 bit, bottom-up, 9 dots a row over two bytes",
         {.width = 9,
          .height = 2,
          .bits = 1,
          .palette = {K, W},
          .stored_rows = {bytes({0xAA, 0x80, 0, 0}), bytes({0xFF, 0x00, 0, 0})}},
         {{W, W, W, W, W, W, W, W, K}, {W, K, W, K, W, K, W, K, W}}},
        {"1 bit, white first in the palette",
         {.width = 3,
          .height = 1,
          .bits = 1,
          .palette = {W, K},
          .stored_rows = {bytes({0x40, 0, 0, 0})}},
         {{W, K, W}}},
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
        {"24 bits, top-down",
         {.width = 1,
          .height = -2,
          .bits = 24,
          .stored_rows = {bytes({0xFF, 0, 0, 0}), bytes({0, 0, 0xFF, 0})}},
         {{B}, {R}}},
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
        {"core header, 3-byte palette",
         {.width = 2,
          .height = 1,
          .bits = 1,
          .header = 12,
          .palette = {R, B},
          .stored_rows = {bytes({0x40, 0, 0, 0})}},
         {{R, B}}},
        {"pixel data placed after a gap",
         {.width = 1,
          .height = 1,
          .bits = 24,
          .stored_rows = {bytes({9, 9, 9, 9, 0, 0xFF, 0, 0})},
          .data_offset = 14 + 40 + 4},
         {{G}}},
    };
    for (const case_t& c : cases) {
        const auto picture = codec.decode(build(c.layout));
        // Fatal, since the lines below read the picture.
        ASSERT_TRUE(picture.has_value()) << c.what;
        // Sizes come from the expected colours, so a top-down file with height -2 has to report 2.
        EXPECT_EQ(picture->width, static_cast<int>(c.colours.front().size())) << c.what;
        EXPECT_EQ(picture->height, static_cast<int>(c.colours.size())) << c.what;
        EXPECT_EQ(colours_of(*picture), c.colours) << c.what;
    }
}

// A fixed scatter of the palette's colours over an image of odd row length, which needs
// padding at every depth.
QImage scattered(QImage::Format format, const QList<QRgb>& palette) {
    // A row of 37 dots takes 5 bytes at 1 bit, 19 at 4 bits, 37 at 8 bits and 111 at 24 bits; the
    // BMP rows are then 8, 20, 40 and 112 bytes long.
    QImage image(37, 21, format);
    // An indexed image needs its colour table first, and setPixel then takes an index; the deeper
    // formats take the colour itself.
    if (image.depth() <= 8) {
        image.setColorTable(palette);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The palette must not be empty, as its size is the divisor. For x = 3, y = 2 and four
            // colours the sum is 21 + 26 + 1 = 48, which gives index 0.
            const auto i = static_cast<qsizetype>((x * 7 + y * 13 + (x * y) % 5) % palette.size());
            if (image.depth() <= 8) {
                image.setPixel(x, y, static_cast<uint>(i));
            } else {
                image.setPixel(x, y, palette[i]);
            }
        }
    }
    return image;
}

// Takes the image through Qt's writer and back through the codec; every dot has to return with the
// colour it had.
TEST(qt_picture_decode, files_as_qt_writes_them) {
    const QList<QRgb> two{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    // Black and white, and two colours.
    const QList<QRgb> four{qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(16, 200, 40), qRgb(133, 0, 0)};
    QList<QRgb> many;
    for (int i = 0; i < 200; ++i) {
        // Red counts up, so all 200 colours differ. They are too many for 4 bits, which makes Qt
        // write 8. Entry 100 is (100, 155, 188).
        many.push_back(qRgb(i, 255 - i, (i * 7) % 256));
    }
    const struct {
        const char* what;
        QImage image;
        const char* format;
        int bits; // as the BMP header says; 0 for PNG
    } cases[] = {
        {"BMP, 1 bit", scattered(QImage::Format_Mono, two), "bmp", 1},
        {"BMP, 4 bits", scattered(QImage::Format_Indexed8, four), "bmp", 4},
        {"BMP, 8 bits", scattered(QImage::Format_Indexed8, many), "bmp", 8},
        {"BMP, 24 bits", scattered(QImage::Format_RGB32, four), "bmp", 24},
        {"PNG, palette", scattered(QImage::Format_Indexed8, four), "png", 0},
        {"PNG, RGB", scattered(QImage::Format_RGB32, many), "png", 0},
    };
    for (const auto& c : cases) {
        const std::string file = written(c.image, c.format);
        if (c.bits > 0) {
            // Offset 28 holds the bits per dot. This confirms that Qt chose the depth the case is
            // meant to cover; four colours in an 8-bit image are stored with 4 bits.
            ASSERT_EQ(read_u16(file, 28), static_cast<std::uint32_t>(c.bits)) << c.what;
        }
        const auto picture = codec.decode(file);
        ASSERT_TRUE(picture.has_value()) << c.what;
        EXPECT_EQ(colours_of(*picture), colours_of(c.image)) << c.what;
    }
}

// JPEG and GIF come through Qt's image format plugins: a GIF made byte by byte gives its
// palette colours exactly; a JPEG as Qt writes it, of uniform 8 x 8 blocks, each colour within
// a few levels and so the same dots.
TEST(qt_picture_decode, gif_and_jpeg) {
    // Checked first, so that a missing plugin is reported as such and not as a decoding failure.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    ASSERT_TRUE(formats.contains("gif")) << "Qt's GIF plugin";
    ASSERT_TRUE(formats.contains("jpeg")) << "Qt's JPEG plugin";
    constexpr int w = 37;
    constexpr int h = 21;

    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Red is the index itself, so all 256 entries differ and a wrong index cannot pass
        // unnoticed.
        palette.push_back((i << 16) | ((255 - i) << 8) | ((i * 7) % 256));
    }
    // The same function fills the GIF and builds the expected rows, so the two cannot drift apart.
    const auto index = [](int x, int y) { return (x * 7 + y * 13 + (x * y) % 5) % 256; };
    const auto gif = codec.decode(test::gif_file(w, h, palette, index));
    ASSERT_TRUE(gif.has_value());
    colour_rows expected;
    for (int y = 0; y < h; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < w; ++x) {
            row.push_back(palette[static_cast<std::size_t>(index(x, y))]);
        }
        expected.push_back(row);
    }
    EXPECT_EQ(colours_of(*gif), expected);

    // Greys: no colour for the chroma subsampling to blur across blocks.
    const std::uint32_t blocks[] = {K, W, 0x606060, 0xB0B0B0};
    // Moving one block right adds 1 and one block down adds 3 before the remainder, so blocks that
    // share an edge differ. At x = 10, y = 9 the sum is 1 + 3 = 4, which gives entry 0, black.
    const auto block = [&](int x, int y) { return blocks[(x / 8 + 3 * (y / 8)) % 4]; };
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, 0xFF000000U | block(x, y));
        }
    }
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The highest quality keeps rounding small enough for the tolerance of 6 levels below.
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(image));
    ASSERT_EQ(file.left(2), QByteArray("\xFF\xD8")) << "a JPEG file";
    const auto jpeg = codec.decode(file.toStdString());
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_EQ(jpeg->width, w);
    ASSERT_EQ(jpeg->height, h);
    // Made from the decoded JPEG, not from the source image, to show that its small colour errors
    // change no dot.
    const logo_dots dots = dots_of_picture(*jpeg);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red, green and blue are compared one by one; a difference of the whole number would
            // let a small error in red look huge.
            for (const int shift : {16, 8, 0}) {
                const int got = static_cast<int>((jpeg->at(x, y) >> shift) & 0xFFU);
                const int want = static_cast<int>((block(x, y) >> shift) & 0xFFU);
                EXPECT_LE(std::abs(got - want), 6) << x << "," << y;
            }
            EXPECT_EQ(dots.get(x, y), dot_prints(block(x, y))) << x << "," << y;
        }
    }
}

// Written as PNG, which keeps the alpha. Black at alpha 128 lets 127 of 255 levels of white
// through, hence 0x7F7F7F; fully clear black becomes plain white and opaque colours are unchanged.
TEST(qt_picture_decode, transparent_dots_lie_on_white) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));       // clear
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));     // opaque black
    image.setPixel(2, 0, qRgba(0, 0, 0, 128));     // half-clear black
    image.setPixel(3, 0, qRgba(16, 200, 40, 255)); // opaque colour
    const auto picture = codec.decode(written(image, "png"));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(colours_of(*picture), (colour_rows{{W, K, 0x7F7F7F, 0x10C828}}));
}

TEST(qt_picture_decode, refuses_garbage_and_cut_off_files) {
    // The base for the broken files: 4 dots of 3 bytes fill 12 bytes, so its rows need no padding,
    // and the file is 14 + 40 + 24 = 78 bytes long.
    const bmp_layout good{.width = 4,
                          .height = 2,
                          .bits = 24,
                          .stored_rows = {std::string(12, '\0'), std::string(12, '\0')}};
    // The base has to decode, otherwise the refusals below could have some other cause than the
    // change made.
    ASSERT_TRUE(codec.decode(build(good)).has_value());
    // Each call changes its own copy, so one case's damage does not carry over into the next.
    auto with = [&good](auto change) {
        bmp_layout s = good;
        change(s);
        return build(s);
    };
    std::string no_signature = build(good);
    no_signature[0] = 'X';
    struct case_t {
        std::string what;
        std::string file;
    };
    // Each case damages one thing. The offset near the end, 74 in a file of 78 bytes, leaves 4 of
    // the 24 bytes that the rows need.
    std::vector<case_t> cases{
        {"empty", ""},
        {"text", "this is no picture at all"},
        {"BM and nothing after it", "BM this is no picture"},
        {"no BM", no_signature},
        {"header size 20", with([](bmp_layout& s) { s.header = 20; })},
        {"width 0", with([](bmp_layout& s) { s.width = 0; })},
        {"negative width", with([](bmp_layout& s) { s.width = -4; })},
        {"height 0", with([](bmp_layout& s) { s.height = 0; })},
        {"height INT_MIN",
         with([](bmp_layout& s) { s.height = std::numeric_limits<std::int32_t>::min(); })},
        {"data offset beyond the file", with([](bmp_layout& s) { s.data_offset = 1 << 30; })},
        {"data offset near the end", with([](bmp_layout& s) { s.data_offset = 14 + 40 + 20; })},
        {"RLE compression on 24 bits", with([](bmp_layout& s) { s.compression = 1; })},
        {"bit fields on 24 bits", with([](bmp_layout& s) {
             // Masks are supplied, so the depth is the only thing wrong: bit fields belong to 16
             // and 32 bits.
             s.compression = 3;
             s.masks = {0xFF0000, 0xFF00, 0xFF};
         })},
        {"palette beyond the file", with([](bmp_layout& s) {
             s.bits = 8;
             // 200 entries would take 800 bytes, while the file holds 8 bytes of palette and one
             // 4-byte row.
             s.colours_used = 200;
             s.palette = {K, W};
             s.stored_rows = {std::string(4, '\0')};
             s.height = 1;
         })},
        {"last row without its padding",
         with([](bmp_layout& s) { s.stored_rows.back().resize(9); })},
    };
    // Every file cut short anywhere, down to nothing: the 1-bit and 8-bit files as Qt writes
    // them and the 24-bit one above. A PNG counts once its image data is complete; only its
    // closing 12-byte chunk may be missing.
    QImage mono(9, 3, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    QImage indexed(5, 3, QImage::Format_Indexed8);
    // Twenty entries, more than the 16 that 4 bits can address, so Qt writes 8 bits. The fill
    // index 7 lies inside the table.
    indexed.setColorTable(QList<QRgb>(20, qRgb(1, 2, 3)));
    indexed.fill(7);
    QImage colour(6, 4, QImage::Format_RGB32);
    colour.fill(qRgb(10, 20, 30));
    const struct {
        const char* what;
        std::string file;
        // How many bytes may be missing at the end before decoding has to fail. For PNG these are
        // the closing chunk's length, type and CRC, 4 bytes each.
        std::size_t may_lack;
    } whole[] = {
        {"1-bit BMP", written(mono, "bmp"), 0},
        {"8-bit BMP", written(indexed, "bmp"), 0},
        {"24-bit BMP", build(good), 0},
        // Read from right after the masks, where the offset 0 points before.
        {"32-bit BMP with bit fields and offset 0",
         build({.width = 1,
                .height = 2,
                .bits = 32,
                .compression = 3,
                .masks = {0x00FF0000, 0x0000FF00, 0x000000FF},
                .stored_rows = {bytes({1, 2, 3, 0}), bytes({4, 5, 6, 0})},
                .data_offset = 0}),
         0},
        {"PNG", written(colour, "png"), 12},
    };
    for (const auto& w : whole) {
        // The uncut file has to decode first, so that each refusal is due to the cut.
        ASSERT_TRUE(codec.decode(w.file).has_value()) << w.what;
        // Written as a sum because size() is unsigned and a subtraction could wrap. The 78-byte
        // BMP is cut to 0 through 77 bytes; the PNG stops one byte short of complete image data.
        for (std::size_t n = 0; n + w.may_lack < w.file.size(); ++n) {
            cases.push_back({std::string(w.what) + " cut to " + std::to_string(n) + " bytes",
                             w.file.substr(0, n)});
        }
    }
    for (const case_t& c : cases) {
        // Not fatal, so that one run lists every file wrongly accepted.
        EXPECT_FALSE(codec.decode(c.file).has_value()) << c.what;
    }
}

// Qt's messages while it lives; the handler before it comes back at the end.
class qt_messages {
public:
    // Qt takes a plain function pointer as handler, so the lambda cannot capture this and writes
    // to the static list instead. The list is shared by all instances: use one at a time.
    qt_messages() {
        texts().clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                texts().push_back(text.toStdString());
            });
    }
    // The handler is global to the process; left in place, it would swallow the messages of later
    // tests.
    ~qt_messages() { qInstallMessageHandler(previous_); }
    // A copy would put the old handler back a second time, and possibly too early.
    qt_messages(const qt_messages&) = delete;
    qt_messages& operator=(const qt_messages&) = delete;

    // A function-local static, so it exists before the first message and is not tied to an
    // object's life. Entries stay until somebody clears them.
    static std::vector<std::string>& texts() {
        static std::vector<std::string> all;
        return all;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

// Qt's limit on what an image reader may allocate, lowered while it lives.
class allocation_limit {
public:
    // The initialiser reads the old limit before the body replaces it; the other way round it
    // would save the new one.
    explicit allocation_limit(int megabytes) : previous_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(megabytes);
    }
    // The limit holds for the whole process, so without this later tests would decode under it
    // too.
    ~allocation_limit() { QImageReader::setAllocationLimit(previous_); }
    allocation_limit(const allocation_limit&) = delete;
    allocation_limit& operator=(const allocation_limit&) = delete;

private:
    int previous_;
};

// The CRC of a PNG chunk's type and data.
std::uint32_t png_crc(const std::string& bytes) {
    // Starts with all bits set and is inverted at the end, as PNG requires; leaving out either
    // step gives a checksum that readers reject.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper 24 bits.
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            // 0 minus the low bit is all ones when that bit is set and 0 otherwise, so the
            // polynomial is applied only when a 1 is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// PNG stores numbers high byte first, unlike BMP: 20000 becomes 00 00 4E 20. Overwrites four bytes
// in place without a bounds check, so at + 4 must not exceed the size.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }
}

// A small PNG whose header claims width x height dots.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    // A real image supplies valid chunks; only the header's size fields are changed afterwards.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    std::string file = written(image, "png");
    // Signature (8), IHDR length (4), "IHDR" at 12, width at 16, height at 20, CRC at 29.
    put_be32(file, 16, width);
    put_be32(file, 20, height);
    // Has to come after both sizes are in place. It covers the chunk type and its 13 data bytes,
    // 17 in all from offset 12. With the old CRC the file could be refused for its checksum and
    // would say nothing about sizes.
    put_be32(file, 29, png_crc(file.substr(12, 17)));
    return file;
}

// A 1-bit BMP that holds every row of width x height dots.
std::string complete_1bit_bmp(std::int32_t width, std::int32_t height) {
    // Rounds up to whole 32-bit words: 4097 dots take 129 words or 516 bytes, and 4096 dots take
    // 512.
    const auto row_bytes = static_cast<std::size_t>((width + 31) / 32 * 4);
    bmp_layout layout{.width = width, .height = height, .bits = 1, .palette = {K, W}};
    // The height may be negative for a top-down file, while the number of rows is its absolute
    // value. All rows are alike, so their order does not matter.
    layout.stored_rows.assign(static_cast<std::size_t>(std::abs(height)),
                              std::string(row_bytes, '\xFF'));
    return build(layout);
}

// Two files only claim a huge size and two really hold their rows, so neither a length check nor a
// header check alone explains every refusal. Besides the refusal, the test demands that Qt stays
// silent.
TEST(qt_picture_decode, sizes_beyond_the_limit_are_refused_before_qt_allocates) {
    // One dot more than a picture may have, as 4097 x 4096.
    ASSERT_EQ(std::int64_t{4096} * 4096, rgb_picture::max_dots);
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"PNG claiming 20000 x 20000 in a few bytes", png_claiming(20000, 20000)},
        {"24-bit BMP claiming 30000 x 30000 in a few bytes",
         build({.width = 30000, .height = 30000, .stored_rows = {std::string(12, '\0')}})},
        {"1-bit BMP holding 4097 x 4096 dots, bottom-up", complete_1bit_bmp(4097, 4096)},
        {"1-bit BMP holding 4097 x 4096 dots, top-down", complete_1bit_bmp(4097, -4096)},
    };
    // Any image Qt set out to allocate would now be refused with a message.
    const allocation_limit limit(1);
    // Collects what Qt reports from here to the end of the test; the handler before it returns
    // when the test ends.
    const qt_messages messages;
    {
        // As a plain reader shows: the probe sees an allocation Qt sets out to make.
        QByteArray data = QByteArray::fromStdString(cases[0].file);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_TRUE(reader.read().isNull());
        // Without this proof that Qt does report such a file, the codec's silence below would mean
        // nothing.
        ASSERT_FALSE(qt_messages::texts().empty());
        // Emptied so that the first case is not blamed for the probe's message.
        qt_messages::texts().clear();
    }
    for (const auto& c : cases) {
        EXPECT_FALSE(codec.decode(c.file).has_value()) << c.what;
        // The message text is only evaluated when the check fails, so texts()[0] is read only when
        // there is an entry.
        EXPECT_TRUE(qt_messages::texts().empty()) << c.what << ": " << qt_messages::texts()[0];
        qt_messages::texts().clear();
    }
}

// The counterpart of the refusals: 4096 x 4096 is exactly max_dots and has to be accepted, so the
// limit is inclusive.
TEST(qt_picture_decode, the_largest_picture_is_taken) {
    const auto picture = codec.decode(complete_1bit_bmp(4096, -4096));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 4096);
    EXPECT_EQ(picture->height, 4096);
    EXPECT_EQ(picture->rgb.size(), static_cast<std::size_t>(rgb_picture::max_dots));
    // The last dot of the last row; its bits are ones, and palette entry 1 is white.
    EXPECT_EQ(picture->at(4095, 4095), W);
}

// The standard fixes the sequence of mt19937, so a seed gives the same dots on every platform and
// a failure can be repeated. Each dot takes one number, row by row.
logo_dots random_dots(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    logo_dots dots(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            dots.set(x, y, (random() & 1U) != 0);
        }
    }
    return dots;
}

// Checks the header bytes and then the round trip, so that an error shared by encoder and decoder
// would still show in the header or the padding.
TEST(qt_picture_encode, one_bit_bmp_that_decodes_to_the_same_dots) {
    const struct {
        int width;
        int height;
    } sizes[] = {{1, 1}, {37, 21}, {208, 50}, {384, 96}};
    unsigned seed = 1;
    for (const auto& s : sizes) {
        const logo_dots dots = random_dots(s.width, s.height, seed++);
        const std::string file = codec.encode_bmp(dots);
        const std::string what = std::to_string(s.width) + " x " + std::to_string(s.height);
        // 14 bytes of file header, 40 of info header and two palette entries of 4 bytes. Fatal,
        // because the reads below need those bytes.
        ASSERT_GE(file.size(), 62U) << what;
        EXPECT_EQ(file.substr(0, 2), "BM") << what;
        EXPECT_EQ(read_u32(file, 18), static_cast<std::uint32_t>(s.width)) << what;
        EXPECT_EQ(read_u32(file, 22), static_cast<std::uint32_t>(s.height)) << what; // bottom-up
        EXPECT_EQ(read_u16(file, 28), 1U) << what;                                   // bits
        EXPECT_EQ(read_u32(file, 30), 0U) << what;                                   // uncompressed
        // Palette: index 0 black, index 1 white.
        EXPECT_EQ(read_u32(file, 54) & 0xFFFFFFU, 0x000000U) << what;
        // The mask leaves out the fourth byte of the palette entry, which carries no colour.
        EXPECT_EQ(read_u32(file, 58) & 0xFFFFFFU, 0xFFFFFFU) << what;
        // Rows bottom-up, padded with zero bytes to a multiple of four.
        const auto row_bytes = static_cast<std::size_t>((s.width + 31) / 32 * 4);
        // Bytes that hold dots: 5 of 8 for width 37, 26 of 28 for 208, and 48 of 48 for 384, which
        // has no padding to check.
        const auto used_bytes = static_cast<std::size_t>((s.width + 7) / 8);
        // Fatal, as the loop below indexes up to this size. For 37 x 21 it is 62 + 8 * 21 = 230.
        ASSERT_EQ(file.size(), 62 + row_bytes * static_cast<std::size_t>(s.height)) << what;
        for (std::size_t row = 0; row < static_cast<std::size_t>(s.height); ++row) {
            for (std::size_t b = used_bytes; b < row_bytes; ++b) {
                EXPECT_EQ(file[62 + row * row_bytes + b], '\0') << what << ", row " << row;
            }
        }
        const auto back = codec.decode(file);
        ASSERT_TRUE(back.has_value()) << what;
        const logo_dots decoded = dots_of_picture(*back);
        EXPECT_EQ(decoded.width, s.width) << what;
        EXPECT_EQ(decoded.height, s.height) << what;
        EXPECT_EQ(decoded.black, dots.black) << what;
    }
    // No dots give an empty string, not a file with a header and no rows.
    EXPECT_EQ(codec.encode_bmp(logo_dots()), "");
}

// A pure black and white picture, as logos are stored, in a 1-bit BMP made byte by byte and in
// the 1-bit and 24-bit BMPs Qt writes: its black dots print and its white ones do not, under
// either rule.
TEST(dots_of_picture, a_pure_black_and_white_bmp_keeps_its_dots) {
    constexpr int w = 37;
    constexpr int h = 21;
    // Roughly a third of the dots are black, in no simple pattern, so a shifted or mirrored
    // picture would not match. (0, 0) gives 0 and is black; (1, 0) gives 7 % 3 = 1 and is white.
    const auto black_at = [](int x, int y) { return (x * 7 + y * 13 + (x * y) % 5) % 3 == 0; };
    QImage mono(w, h, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    QImage rgb(w, h, QImage::Format_RGB32);
    // All bits start at 0, which is palette index 0, black; the loop below only has to set the
    // white dots.
    std::vector<std::string> rows(h, std::string(8, '\0')); // bottom-up, 5 bytes + padding
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            mono.setPixel(x, y, black_at(x, y) ? 0U : 1U);
            rgb.setPixel(x, y, black_at(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            if (!black_at(x, y)) { // palette index 1 is white
                // Rows are stored from the bottom up, so y = 0 goes into the last one, index 20.
                auto& byte =
                    rows[static_cast<std::size_t>(h - 1 - y)][static_cast<std::size_t>(x / 8)];
                // The leftmost dot is the highest bit: x = 10 falls into byte 1 with mask 0x80 >>
                // 2 = 0x20.
                byte = static_cast<char>(static_cast<unsigned char>(byte) | (0x80U >> (x % 8)));
            }
        }
    }
    const struct {
        const char* what;
        std::string file;
    } files[] = {
        {"made byte by byte",
         build({.width = w, .height = h, .bits = 1, .palette = {K, W}, .stored_rows = rows})},
        {"1 bit as Qt writes it", written(mono, "bmp")},
        {"24 bits as Qt writes it", written(rgb, "bmp")},
    };
    for (const auto& f : files) {
        const auto picture = codec.decode(f.file);
        ASSERT_TRUE(picture.has_value()) << f.what;
        for (const picture_rule rule : {picture_rule::threshold, picture_rule::dither}) {
            const logo_dots dots = dots_of_picture(*picture, rule);
            ASSERT_EQ(dots.width, w) << f.what;
            ASSERT_EQ(dots.height, h) << f.what;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Fatal, so a wrong picture stops at its first bad dot and does not report up
                    // to 777 of them.
                    ASSERT_EQ(dots.get(x, y), black_at(x, y)) << f.what << " " << x << "," << y;
                }
            }
        }
    }

    // A colour BMP: each dot by its lightness, whatever the parity of its red.
    const auto decoded = codec.decode(
        build({.width = 3,
               .height = 1,
               .stored_rows = {bytes({0xFF, 0xFF, 0x10, 0, 0, 0x11, 0xFF, 0xFF, 0xFE, 0, 0, 0})}}));
    // The stored bytes are blue, green, red, so FF FF 10 reads as 0x10FFFF. Nine bytes of dots are
    // filled up to 12.
    ASSERT_TRUE(decoded.has_value());
    // 0x10FFFF light cyan, 0x110000 near black, 0xFEFFFF near white.
    EXPECT_EQ(dots_of_picture(*decoded).black, (std::vector<std::uint8_t>{0, 1, 0}));
}

// at() has to accept any coordinates, and a picture whose rgb is shorter than its size says. The
// dot rules have to cope with such a picture too.
TEST(rgb_picture, dots_outside_it_are_white) {
    rgb_picture picture;
    picture.width = 2;
    picture.height = 2;
    // Dot (1, 1) would be entry 3, which is missing. Dot (2, 0) would work out as entry 2, which
    // exists and is black, so the white expected below proves that x is checked against the width
    // and not just the index against the vector.
    picture.rgb = {K, K, K}; // one short of its size
    EXPECT_EQ(picture.at(0, 0), K);
    EXPECT_EQ(picture.at(1, 1), W);
    EXPECT_EQ(picture.at(2, 0), W);
    EXPECT_EQ(picture.at(-1, 0), W);
    EXPECT_EQ(picture.at(0, 2), W);
    for (const picture_rule rule : {picture_rule::threshold, picture_rule::dither}) {
        // The missing fourth dot counts as white and so does not print, under either rule.
        EXPECT_EQ(dots_of_picture(picture, rule).black, (std::vector<std::uint8_t>{1, 1, 1, 0}));
        // A default picture has no size and gives no dots, without an error.
        EXPECT_EQ(dots_of_picture(rgb_picture{}, rule).dot_count(), 0);
    }
}

} // namespace
} // namespace kaltrix
