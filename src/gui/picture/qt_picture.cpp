#include "gui/picture/qt_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace kaltrix {

std::optional<rgb_picture> qt_picture::decode(std::string_view bytes) const {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    // The size is checked before a single dot is decoded, so a small file that claims a huge
    // picture costs nothing.
    const QSize size = reader.size();
    if (size.isValid() &&
        std::int64_t{size.width()} * std::int64_t{size.height()} > rgb_picture::max_dots) {
        return std::nullopt;
    }
    const QImage read = reader.read();
    if (read.isNull() || read.width() < 1 || read.height() < 1 ||
        std::int64_t{read.width()} * std::int64_t{read.height()} > rgb_picture::max_dots) {
        return std::nullopt;
    }
    const QImage image = read.convertToFormat(QImage::Format_RGB32);
    rgb_picture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) *
                        static_cast<std::size_t>(picture.height));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            picture.rgb.push_back(static_cast<std::uint32_t>(line[x]) & 0xFFFFFFU);
        }
    }
    return picture;
}

std::string qt_picture::encode_bmp(const logo_dots& dots) const {
    if (dots.width < 1 || dots.height < 1) {
        return {};
    }
    QImage image(dots.width, dots.height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            image.setPixel(x, y, dots.get(x, y) ? 0U : 1U);
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image)) {
        return {};
    }
    return {out.constData(), static_cast<std::size_t>(out.size())};
}

} // namespace kaltrix
