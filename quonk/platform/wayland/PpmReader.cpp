#include "quonk/platform/wayland/PpmReader.h"

#include <QIODevice>
#include <QtEndian>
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

// Red, green and blue in the three low bytes of `v`, red lowest.
QRgb opaque(quint32 v) {
    return 0xff000000u | (v & 0xff) << 16 | (v & 0xff00) | (v >> 16 & 0xff);
}

// Four pixels from three words at a time (r0 g0 b0 r1, g1 b1 r2 g2,
// b2 r3 g3 b3): a quarter of the loads of a byte at a time.
void expandRow(const uchar* rgb, QRgb* pixels, int width) {
    int x = 0;
    for (; x + 4 <= width; x += 4, rgb += 12) {
        const quint32 first = qFromLittleEndian<quint32>(rgb);
        const quint32 second = qFromLittleEndian<quint32>(rgb + 4);
        const quint32 third = qFromLittleEndian<quint32>(rgb + 8);
        pixels[x] = opaque(first);
        pixels[x + 1] = opaque(first >> 24 | second << 8);
        pixels[x + 2] = opaque(second >> 16 | third << 16);
        pixels[x + 3] = opaque(third >> 8);
    }
    for (; x < width; ++x, rgb += 3)
        pixels[x] = qRgb(rgb[0], rgb[1], rgb[2]);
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
        expandRow(row.data(), reinterpret_cast<QRgb*>(image.scanLine(y)), image.width());
    }
    // More bytes than the header announced: not the picture it says.
    char extra = 0;
    if (device.getChar(&extra))
        return {};
    return image;
}

} // namespace PpmReader
