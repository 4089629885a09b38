#include "quonk/upload/ImageEncoding.h"

#include "quonk/upload/ImagingModule.h"
#include "quonk/upload/vips/ImagingFunctions.h"

#include <QBuffer>

namespace ImageEncoding {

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

} // namespace ImageEncoding
