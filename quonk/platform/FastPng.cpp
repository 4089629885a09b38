#include "quonk/platform/FastPng.h"

#include <QBuffer>
#include <QImageWriter>

namespace FastPng {

std::optional<QByteArray> encode(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Qt maps a high quality to a low zlib level: fast, still lossless.
    writer.setQuality(90);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace FastPng
