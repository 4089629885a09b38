#include "quonk/platform/wayland/PpmReader.h"

#include <QIODevice>
#include <vector>

namespace PpmReader {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool readFully(QIODevice& device, char* data, qint64 size) {
    while (size > 0) {
        const qint64 got = device.read(data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

// The width, height and depth after "P6", each after at least one
// whitespace byte; `last` is the byte that ended the depth.
bool readHeader(QIODevice& device, qint64 (&values)[3], char& last) {
    char c = 0;
    if (!device.getChar(&c))
        return false;
    for (qint64& value : values) {
        if (!isSpace(c))
            return false;
        while (isSpace(c)) {
            if (!device.getChar(&c))
                return false;
        }
        value = 0;
        int digits = 0;
        while (c >= '0' && c <= '9') {
            // Leading zeros count too: no header grim writes is this long.
            if (++digits > 5)
                return false;
            value = value * 10 + (c - '0');
            if (!device.getChar(&c))
                return false;
        }
        if (digits == 0)
            return false;
    }
    last = c;
    return true;
}

} // namespace

QImage read(QIODevice& device) {
    char magic[2] = {};
    if (!readFully(device, magic, 2) || magic[0] != 'P' || magic[1] != '6')
        return {};
    qint64 header[3] = {};
    char last = 0;
    // Exactly one whitespace byte between the depth and the pixels.
    if (!readHeader(device, header, last) || !isSpace(last) || header[2] != 255)
        return {};
    const qint64 width = header[0];
    const qint64 height = header[1];
    if (width < 1 || height < 1 || width > maxSide || height > maxSide ||
        width * height > maxPixels)
        return {};

    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const qint64 rowBytes = width * 3;
    std::vector<uchar> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < image.height(); ++y) {
        if (!readFully(device, reinterpret_cast<char*>(row.data()), rowBytes))
            return {};
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* rgb = row.data();
        for (int x = 0; x < image.width(); ++x, rgb += 3)
            pixels[x] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
    // More bytes than the header announced: not the picture it says.
    char extra = 0;
    if (device.getChar(&extra))
        return {};
    return image;
}

} // namespace PpmReader
