#include "quonk/platform/FastPng.h"

#include "quonk/platform/DeflateEnd.h"
#include "quonk/platform/ZeroRows.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace FastPng {

namespace {

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

// Level 1 of libdeflate packs screen content tighter than zlib's level 6,
// several times faster.
constexpr int level = 1;
// What libdeflate writes before a level-1 stream: deflate, 32 KiB window, fastest.
constexpr char zlibHeader[] = "\x78\x01";
// Below this much a part would not pay for its thread.
constexpr qsizetype smallestPart = 2 * 1024 * 1024;

Compressor compressor() {
    return Compressor(libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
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

// Bytes of a filtered row: its filter byte, then 8 bits per channel.
qsizetype rowBytes(const QImage& image, bool alpha) {
    return 1 + qsizetype(image.width()) * (alpha ? 4 : 3);
}

// Each channel of a less b on its own, modulo 256: four bytes in one
// subtraction, kept from borrowing across channels.
quint32 channelDifference(quint32 a, quint32 b) {
    constexpr quint32 high = 0x80808080u;
    return ((a | high) - (b & ~high)) ^ ((a ^ ~b) & high);
}

// A row behind its filter byte: "up" (the difference to the row above),
// which suits screens of windows and text; the first row has none. Each
// pixel is stored as four bytes, red first; without alpha the next pixel
// writes over the fourth, so `out` has a byte to spare after the row.
void filterRow(const QImage& image, int y, bool alpha, uchar* out) {
    const auto* here = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const auto* above =
        y == 0 ? nullptr : reinterpret_cast<const QRgb*>(image.constScanLine(y - 1));
    *out++ = y == 0 ? 0 : 2;
    const int width = image.width();
    const int step = alpha ? 4 : 3;
    for (int x = 0; x < width; ++x, out += step) {
        const quint32 pixel = above ? channelDifference(here[x], above[x]) : here[x];
        // 0xAARRGGBB as the bytes R, G, B and A (or the next pixel's red).
        const quint32 rgba = (qbswap(pixel) >> 8) | (pixel & 0xff000000u);
        qToLittleEndian(rgba, out);
    }
}

// Room for a segment's filtered rows, with the byte filterRow() may write
// past them. A large one is asked for in huge pages where the kernel offers
// them: a 4K screen's rows then fault in as a few pages instead of thousands.
using RowBuffer = std::unique_ptr<uchar, decltype(&std::free)>;

RowBuffer rowBuffer(size_t size) {
    constexpr size_t hugePage = 2 * 1024 * 1024;
    if (size + 1 < hugePage)
        return RowBuffer(static_cast<uchar*>(std::malloc(size + 1)), &std::free);
    const size_t rounded = (size + 1 + hugePage - 1) / hugePage * hugePage;
    auto* data = static_cast<uchar*>(std::aligned_alloc(hugePage, rounded));
    if (data)
        madvise(data, rounded, MADV_HUGEPAGE);
    return RowBuffer(data, &std::free);
}

// Rows of the picture filtered and deflated on their own, so that parts run
// on all cores. Every part but the last ends on a byte boundary without the
// final flag, as a sync flush would leave it: the parts joined are one
// deflate stream.
struct Part {
    int firstRow = 0;
    int endRow = 0;
    bool last = false;
    QByteArray deflated;
    uLong adler = 1;
    qsizetype length = 0;
};

// Joined onto what a part has so far; most parts are one piece.
void appendTo(QByteArray& stream, QByteArray&& piece) {
    if (stream.isEmpty())
        stream = std::move(piece);
    else
        stream.append(piece);
}

// Runs of rows shorter than this, or rows narrower, are left to the deflater.
constexpr int shortestRun = 16;
constexpr qsizetype narrowestRow = 260;

// Rows of a part that go to the deflater, or that repeat the row above.
struct Segment {
    int firstRow;
    int endRow;
    bool repeated;
};

std::vector<Segment> segments(const QImage& image, const Part& part, qsizetype stride) {
    std::vector<Segment> found;
    const auto add = [&](int first, int end, bool repeated) {
        if (first < end)
            found.push_back({first, end, repeated});
    };
    if (stride < narrowestRow)
        return {{part.firstRow, part.endRow, false}};
    int content = part.firstRow;
    int y = part.firstRow;
    while (y < part.endRow) {
        if (!repeatsAbove(image, y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < part.endRow && repeatsAbove(image, end))
            ++end;
        if (end - y >= shortestRun) {
            add(content, y, false);
            add(y, end, true);
            content = end;
        }
        y = end;
    }
    add(content, part.endRow, false);
    return found;
}

// Filtered and deflated rows, the stream left open unless they end the picture.
bool deflateRows(const QImage& image, bool alpha, const Segment& segment, bool last,
                 libdeflate_compressor* deflater, Part& part) {
    const qsizetype stride = rowBytes(image, alpha);
    const size_t size = size_t(stride) * size_t(segment.endRow - segment.firstRow);
    const RowBuffer rows = rowBuffer(size);
    if (!rows)
        return false;
    for (int y = segment.firstRow; y < segment.endRow; ++y)
        filterRow(image, y, alpha, rows.get() + (y - segment.firstRow) * stride);
    QByteArray out(qsizetype(libdeflate_deflate_compress_bound(deflater, size)) + 5,
                   Qt::Uninitialized);
    const size_t length =
        libdeflate_deflate_compress(deflater, rows.get(), size, out.data(), size_t(out.size()));
    if (length == 0)
        return false;
    part.adler = libdeflate_adler32(uint32_t(part.adler), rows.get(), size);
    part.length += qsizetype(size);
    if (last) {
        out.truncate(qsizetype(length));
        appendTo(part.deflated, std::move(out));
        return true;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(out.constData());
    const std::optional<DeflateEnd::Bits> end = DeflateEnd::locate(bytes, length);
    if (!end)
        return false;
    auto* data = reinterpret_cast<uchar*>(out.data());
    data[end->finalBlock / 8] &= uchar(~(1u << (end->finalBlock % 8)));
    // An empty stored block: three zero header bits, zeros to the byte
    // boundary, then its length 0 and the length's complement.
    const size_t aligned = (end->end + 3 + 7) / 8;
    data[end->end / 8] &= uchar((1u << (end->end % 8)) - 1);
    std::memset(data + end->end / 8 + 1, 0, aligned - end->end / 8 - 1);
    out.truncate(qsizetype(aligned));
    out.append("\x00\x00\xff\xff", 4);
    appendTo(part.deflated, std::move(out));
    return true;
}

// Rows that repeat the row above filter to the filter byte and zeros, which
// are written out directly.
void appendRepeated(const Segment& segment, qsizetype stride, bool last, Part& part) {
    const int count = segment.endRow - segment.firstRow;
    appendTo(part.deflated, ZeroRows::deflate(count, stride));
    if (last)
        part.deflated.append(ZeroRows::finalBlock, 2);
    QByteArray row(stride, '\0');
    row[0] = '\x02';
    const uLong rowAdler = libdeflate_adler32(1, row.constData(), size_t(stride));
    for (int i = 0; i < count; ++i)
        part.adler = adler32_combine(part.adler, rowAdler, z_off_t(stride));
    part.length += stride * count;
}

bool compress(const QImage& image, bool alpha, Part& part) {
    const Compressor deflater = compressor();
    if (!deflater)
        return false;
    const qsizetype stride = rowBytes(image, alpha);
    const std::vector<Segment> pieces = segments(image, part, stride);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool last = part.last && i + 1 == pieces.size();
        if (pieces[i].repeated)
            appendRepeated(pieces[i], stride, last, part);
        else if (!deflateRows(image, alpha, pieces[i], last, deflater.get(), part))
            return false;
    }
    return true;
}

std::optional<QByteArray> pixelStream(const QImage& image, bool alpha, int cores) {
    const qsizetype total = rowBytes(image, alpha) * image.height();
    const int count = int(std::clamp<qsizetype>(
        std::min<qsizetype>(total / smallestPart, image.height()), 1, std::max(cores, 1)));
    std::vector<Part> parts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        parts[size_t(i)].firstRow = int(qint64(image.height()) * i / count);
        parts[size_t(i)].endRow = int(qint64(image.height()) * (i + 1) / count);
        parts[size_t(i)].last = i == count - 1;
    }
    std::vector<char> done(static_cast<size_t>(count), 0);
    {
        std::vector<std::jthread> others;
        for (size_t i = 1; i < parts.size(); ++i)
            others.emplace_back([&, i] { done[i] = compress(image, alpha, parts[i]); });
        done[0] = compress(image, alpha, parts[0]);
    }
    if (std::find(done.begin(), done.end(), 0) != done.end())
        return std::nullopt;
    QByteArray stream(zlibHeader, 2);
    uLong adler = parts.front().adler;
    for (size_t i = 0; i < parts.size(); ++i) {
        stream.append(parts[i].deflated);
        if (i > 0)
            adler = adler32_combine(adler, parts[i].adler, z_off_t(parts[i].length));
    }
    const quint32 checksum = qToBigEndian(quint32(adler));
    stream.append(reinterpret_cast<const char*>(&checksum), 4);
    return stream;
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

bool repeatsAbove(const QImage& image, int y) {
    return y > 0 && std::memcmp(image.constScanLine(y), image.constScanLine(y - 1),
                                size_t(image.width()) * size_t(image.depth()) / 8) == 0;
}

std::optional<QByteArray> encode(const QImage& image, int cores) {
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
    const std::optional<QByteArray> pixels = pixelStream(straight, alpha, cores);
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
