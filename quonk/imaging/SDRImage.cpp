#include "quonk/imaging/SDRImage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

namespace SDRImage {
namespace {

bool isHDRFormat(QImage::Format format) {
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    return pixel.typeInterpretation() == QPixelFormat::FloatingPoint || pixel.redSize() > 8;
}

} // namespace

bool isHDR(const QImage& image) {
    return isHDRFormat(image.format());
}

QByteArray plainSDR(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Most decoders report the pixel format from the header: an 8-bit picture
    // is recognised without decoding it.
    const QImage::Format announced = reader.imageFormat();
    if (announced != QImage::Format_Invalid && !isHDRFormat(announced)) {
        return data;
    }
    const QImage image = reader.read();
    if (image.isNull() || !isHDR(image)) {
        return data;
    }
    return redrawn(image).value_or(data);
}

std::optional<QByteArray> redrawn(const QImage& image) {
    QImage source = image;
    if (!source.colorSpace().isValid()) {
        source.setColorSpace(QColorSpace::SRgb);
    }
    source.convertToColorSpace(QColorSpace::DisplayP3);
    const QImage eightBit = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (eightBit.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(eightBit)) {
        return std::nullopt;
    }
    return png;
}

} // namespace SDRImage
