#include "quonk/platform/FastPng.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QtEndian>
#include <cstring>
#include <libdeflate.h>
#include <memory>

namespace FastPng {

namespace {

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

// Level 1 of libdeflate packs screen content tighter than zlib's level 6,
// several times faster.
Compressor compressor() {
    return Compressor(libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
}

std::optional<QByteArray> zlibStream(const QByteArray& data) {
    const Compressor deflater = compressor();
    if (!deflater)
        return std::nullopt;
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(deflater.get(), size_t(data.size()))),
                   Qt::Uninitialized);
    const size_t length = libdeflate_zlib_compress(
        deflater.get(), data.constData(), size_t(data.size()), out.data(), size_t(out.size()));
    if (length == 0)
        return std::nullopt;
    out.truncate(qsizetype(length));
    return out;
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    const quint32 length = qToBigEndian(quint32(data.size()));
    png.append(reinterpret_cast<const char*>(&length), 4);
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    const quint32 crc =
        qToBigEndian(libdeflate_crc32(0, png.constData() + start, size_t(data.size() + 4)));
    png.append(reinterpret_cast<const char*>(&crc), 4);
}

QByteArray bigEndian(quint32 value) {
    const quint32 swapped = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&swapped), 4);
}

// Each row behind its filter byte: "up" (the difference to the row above),
// which suits screens of windows and text, none for the first row.
QByteArray filteredRows(const QImage& image, bool alpha) {
    const int channels = alpha ? 4 : 3;
    const qsizetype stride = 1 + qsizetype(image.width()) * channels;
    QByteArray rows(stride * image.height(), Qt::Uninitialized);
    QByteArray previous(stride - 1, '\0');
    QByteArray current(stride - 1, Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* row = reinterpret_cast<uchar*>(current.data());
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = pixels[x];
            *row++ = uchar(qRed(pixel));
            *row++ = uchar(qGreen(pixel));
            *row++ = uchar(qBlue(pixel));
            if (alpha)
                *row++ = uchar(qAlpha(pixel));
        }
        auto* out = reinterpret_cast<uchar*>(rows.data()) + y * stride;
        out[0] = y == 0 ? 0 : 2;
        const auto* above = reinterpret_cast<const uchar*>(previous.constData());
        const auto* here = reinterpret_cast<const uchar*>(current.constData());
        for (qsizetype i = 0; i < stride - 1; ++i)
            out[1 + i] = uchar(here[i] - above[i]);
        std::swap(previous, current);
    }
    return rows;
}

std::optional<QByteArray> viaQt(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QByteArray> encode(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    const QImage::Format format = image.format();
    const bool alpha = image.hasAlphaChannel();
    // The screen's own formats; Qt writes the rest.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return viaQt(image);
    const QImage straight = format == QImage::Format_ARGB32_Premultiplied
                                ? image.convertToFormat(QImage::Format_ARGB32)
                                : image;
    const std::optional<QByteArray> pixels = zlibStream(filteredRows(straight, alpha));
    if (!pixels)
        return std::nullopt;

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // 8 bits per channel, RGB or RGBA, deflate, adaptive filtering, no interlace.
    appendChunk(png, "IHDR",
                bigEndian(quint32(image.width())) + bigEndian(quint32(image.height())) +
                    QByteArray(alpha ? "\x08\x06\x00\x00\x00" : "\x08\x02\x00\x00\x00", 5));
    if (image.colorSpace().isValid()) {
        const std::optional<QByteArray> profile = zlibStream(image.colorSpace().iccProfile());
        if (profile)
            appendChunk(png, "iCCP", QByteArray("ICC Profile\0\0", 13) + *profile);
    }
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0)
        appendChunk(png, "pHYs",
                    bigEndian(quint32(image.dotsPerMeterX())) +
                        bigEndian(quint32(image.dotsPerMeterY())) + QByteArray(1, '\x01'));
    appendChunk(png, "IDAT", *pixels);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace FastPng
