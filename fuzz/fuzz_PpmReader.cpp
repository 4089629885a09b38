#include "quonk/platform/wayland/PpmReader.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

// Whatever grim's pipe holds, a picture comes only from a header and exactly
// the pixels it announces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage image = PpmReader::read(buffer);
    // "P6 1 1 255 " is the shortest header.
    if (!image.isNull() && (image.format() != QImage::Format_RGB32 ||
                            qint64(image.width()) * image.height() * 3 + 11 > qint64(size))) {
        __builtin_trap();
    }
    return 0;
}
