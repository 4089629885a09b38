#include "quonk/upload/ImageEncoding.h"

#include "quonk/platform/FastPng.h"
#include "quonk/upload/ImagingModule.h"
#include "quonk/upload/vips/ImagingFunctions.h"

#include <QBuffer>
#include <QtConcurrent>
#include <atomic>
#include <limits>
#include <memory>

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

// Rows that repeat the row above cost the PNG next to nothing: a screen made
// almost only of them (an empty desktop) most likely gives a PNG smaller than
// any JPEG could be.
bool mostlyRepeatedRows(const QImage& image) {
    int repeated = 0;
    for (int y = 1; y < image.height(); ++y)
        repeated += FastPng::repeatsAbove(image, y);
    return repeated >= (image.height() - 1) * 9 / 10;
}

// Shared with a JPEG that may still be running once the choice is made.
using SizeToBeat = std::shared_ptr<std::atomic<qsizetype>>;

std::optional<QByteArray> jpegOf(const QImage& image, SizeToBeat sizeToBeat) {
    const ImagingFunctions* imaging = ImagingModule::functions();
    return imaging ? imaging->jpeg(image, *sizeToBeat) : std::nullopt;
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
    if (!smart || !isOpaque(pixels)) {
        const std::optional<QByteArray> png = FastPng::encode(pixels);
        if (!png)
            return std::nullopt;
        return Encoded{*png, QStringLiteral("png")};
    }
    // Both encoders at once, the PNG here in parts on every core and the
    // JPEG beside it; where the PNG should win outright, the PNG first, alone
    // on every core. Once the PNG is there, the JPEG stops as soon as it
    // reaches the PNG's size.
    const bool pngFirst = mostlyRepeatedRows(pixels);
    const auto sizeToBeat =
        std::make_shared<std::atomic<qsizetype>>(std::numeric_limits<qsizetype>::max());
    QFuture<std::optional<QByteArray>> jpegEncoding;
    if (!pngFirst)
        jpegEncoding = QtConcurrent::run(&jpegOf, pixels, sizeToBeat);
    const std::optional<QByteArray> png = FastPng::encode(pixels);
    if (!png) {
        sizeToBeat->store(0);
        return std::nullopt;
    }
    const ImagingFunctions* imaging = ImagingModule::functions();
    if (imaging && png->size() <= imaging->smallestJpeg(pixels.size())) {
        // No JPEG could be smaller.
        sizeToBeat->store(0);
        return Encoded{*png, QStringLiteral("png")};
    }
    sizeToBeat->store(png->size());
    std::optional<QByteArray> jpeg = pngFirst ? jpegOf(pixels, sizeToBeat) : jpegEncoding.result();
    if (!jpeg && !jpegTakes(pixels.format()))
        jpeg = jpegIfSmaller(*png);
    // Equal size keeps the PNG.
    if (jpeg && jpeg->size() < png->size())
        return Encoded{*jpeg, QStringLiteral("jpg")};
    return Encoded{*png, QStringLiteral("png")};
}

} // namespace ImageEncoding
