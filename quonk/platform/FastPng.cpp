#include "quonk/platform/FastPng.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageWriter>
#include <QtConcurrent>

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

QCoro::Task<std::optional<QByteArray>> encodeElsewhere(QImage image) {
    co_return co_await QtConcurrent::run(&encode, std::move(image));
}

} // namespace FastPng
