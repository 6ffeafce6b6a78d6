#include "gui/picture/qt_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kaltrix {

namespace {

// A little-endian field of `size` bytes at `at`; 0 past the end.
std::uint32_t field(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i) {
        const std::size_t index = at + i - 1;
        const auto byte = index < bytes.size() ? static_cast<unsigned char>(bytes[index]) : 0U;
        value = (value << 8) | byte;
    }
    return value;
}

// Qt's BMP reader keeps a picture whose rows end before the file says, and leaves the rows it
// could not read as it found them. An uncompressed BMP therefore counts only when its bytes
// hold every row its header announces, from where the reader starts on them: the data offset,
// or the end of the headers, the palette and the colour masks when the offset points before
// that. The header is read as Qt reads it.
bool bmp_holds_its_rows(std::string_view bytes) {
    const std::uint32_t info_size = field(bytes, 14, 4);
    // Qt takes the full info header at these sizes, and any other as the old core header.
    const bool full = info_size == 40 || info_size == 64 || info_size == 108 || info_size == 124;
    const std::int64_t width = full ? static_cast<std::int32_t>(field(bytes, 18, 4))
                                    : static_cast<std::int16_t>(field(bytes, 18, 2));
    const std::int64_t height = full ? static_cast<std::int32_t>(field(bytes, 22, 4))
                                     : static_cast<std::int16_t>(field(bytes, 20, 2));
    const std::int64_t bits = field(bytes, full ? 28 : 24, 2);
    const std::uint32_t compression = full ? field(bytes, 30, 4) : 0;
    constexpr std::uint32_t rle8 = 1;
    constexpr std::uint32_t rle4 = 2;
    constexpr std::uint32_t bit_fields = 3;
    if (compression == rle8 || compression == rle4) {
        return true; // no row sizes to check; the reader fills what the runs give
    }
    std::int64_t palette = 0;
    if (bits <= 8) {
        const std::uint32_t used = full ? field(bytes, 46, 4) : 0;
        palette =
            (used != 0 ? std::int64_t{used} : std::int64_t{1} << bits) * (info_size == 12 ? 3 : 4);
    }
    // Headers before the fourth version keep the masks after themselves.
    const std::int64_t masks = compression == bit_fields && info_size < 108 ? 12 : 0;
    const std::int64_t headers_end = 14 + std::int64_t{info_size} + palette + masks;
    const std::int64_t start = std::max<std::int64_t>(field(bytes, 10, 4), headers_end);
    // A crafted header's width, depth and height multiply past 64 bits: such rows are never
    // in the file.
    const std::int64_t row_bytes = (width * bits + 31) / 32 * 4;
    std::int64_t rows_bytes = 0;
    std::int64_t end = 0;
    if (__builtin_mul_overflow(row_bytes, std::abs(height), &rows_bytes) ||
        __builtin_add_overflow(start, rows_bytes, &end)) {
        return false;
    }
    return end <= static_cast<std::int64_t>(bytes.size());
}

// Transparent dots as they lie on white paper, so that a picture's clear background does not
// print as black; opaque dots keep their colour.
std::uint32_t on_white(QRgb argb) {
    const auto alpha = static_cast<std::uint32_t>(qAlpha(argb));
    const auto blend = [alpha](int channel) {
        return (static_cast<std::uint32_t>(channel) * alpha + 255U * (255U - alpha) + 127U) / 255U;
    };
    return (blend(qRed(argb)) << 16) | (blend(qGreen(argb)) << 8) | blend(qBlue(argb));
}

} // namespace

std::optional<rgb_picture> qt_picture::decode(std::string_view bytes) const {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    // The size is checked before a single dot is decoded, so a small file that claims a huge
    // picture costs nothing. A top-down BMP reports its height as negative. A reader that
    // cannot tell its size beforehand stays within Qt's own allocation limit.
    const QSize size = reader.size();
    const std::int64_t announced =
        std::int64_t{size.width()} * std::abs(std::int64_t{size.height()});
    if (announced > rgb_picture::max_dots) {
        return std::nullopt;
    }
    if (format == "bmp" && !bmp_holds_its_rows(bytes)) {
        return std::nullopt;
    }
    // A reader that leaves dots unwritten (a BMP whose runs skip some) leaves them as filled
    // here instead of as stale memory: it fills the image it is given when size and format
    // match.
    QImage read;
    const QImage::Format image_format = reader.imageFormat();
    if (announced > 0 && image_format != QImage::Format_Invalid) {
        read = QImage(size.width(), std::abs(size.height()), image_format);
        read.fill(0);
    }
    if (!reader.read(&read) || read.isNull() || read.width() < 1 || read.height() < 1 ||
        std::int64_t{read.width()} * std::int64_t{read.height()} > rgb_picture::max_dots) {
        return std::nullopt;
    }
    const QImage image =
        read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    rgb_picture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) *
                        static_cast<std::size_t>(picture.height));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            picture.rgb.push_back(on_white(line[x]));
        }
    }
    return picture;
}

std::string qt_picture::encode_bmp(const logo_dots& dots) const {
    if (dots.width < 1 || dots.height < 1) {
        return {};
    }
    QImage image(dots.width, dots.height, QImage::Format_Mono);
    if (image.isNull()) {
        return {};
    }
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Qt writes each row with the padding it has in memory, which QImage::fill leaves alone,
    // so every byte is cleared first: the same dots always give the same file, and no stale
    // memory goes into it.
    std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            image.setPixel(x, y, dots.get(x, y) ? 0U : 1U);
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return {};
    }
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image)) {
        return {};
    }
    return {out.constData(), static_cast<std::size_t>(out.size())};
}

} // namespace kaltrix
