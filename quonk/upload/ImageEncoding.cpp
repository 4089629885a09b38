#include "quonk/upload/ImageEncoding.h"

#include "quonk/platform/FastPng.h"
#include "quonk/upload/ImagingModule.h"
#include "quonk/upload/vips/ImagingFunctions.h"

#include <QBuffer>
#include <QImageWriter>

namespace ImageEncoding {

namespace {

bool isOpaque(const QImage& image) {
    if (!image.hasAlphaChannel())
        return true;
    const QImage argb = image.format() == QImage::Format_ARGB32 ||
                                image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

// How captures were always written: Qt's PNG writer at its lowest level,
// which stores the pixels uncompressed.
QByteArray storedPng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// No stored PNG of the picture is smaller: signature, IHDR, IEND, one IDAT
// with the zlib header and checksum, and each row's filter byte and pixels.
qint64 storedPngFloor(const QImage& image) {
    const qint64 channels = image.hasAlphaChannel() ? 4 : 3;
    const qint64 rows = qint64(image.height()) * (1 + qint64(image.width()) * channels);
    return 8 + 25 + 12 + 12 + 2 + 4 + rows;
}

bool smallerThanStoredPng(const QByteArray& jpeg, const QImage& image) {
    if (jpeg.size() < storedPngFloor(image))
        return true;
    // Only a tiny picture comes this close: writing it costs nothing.
    return jpeg.size() < storedPng(image).size();
}

std::optional<QByteArray> jpegOf(const QImage& image) {
    const ImagingFunctions* imaging = ImagingModule::functions();
    return imaging ? imaging->jpeg(image) : std::nullopt;
}

} // namespace

std::optional<QByteArray> png(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> jpegIfSmaller(const QByteArray& png) {
    const ImagingFunctions* imaging = ImagingModule::functions();
    return imaging ? imaging->jpegIfSmaller(png) : std::nullopt;
}

std::optional<Encoded> forUpload(const QImage& pixels, bool smart) {
    if (pixels.isNull())
        return std::nullopt;
    if (smart && isOpaque(pixels)) {
        std::optional<QByteArray> jpeg = jpegOf(pixels);
        if (!jpeg)
            // A pixel format the module does not take from memory.
            jpeg = jpegIfSmaller(storedPng(pixels));
        else if (!smallerThanStoredPng(*jpeg, pixels))
            jpeg.reset();
        if (jpeg)
            return Encoded{*jpeg, QStringLiteral("jpg")};
    }
    const std::optional<QByteArray> png = FastPng::encode(pixels);
    if (!png)
        return std::nullopt;
    return Encoded{*png, QStringLiteral("png")};
}

} // namespace ImageEncoding
