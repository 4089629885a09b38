#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace ImageEncoding {

// PNG bytes of a picture, e.g. one taken from the clipboard.
std::optional<QByteArray> png(const QImage& image);

// JPEG at quality 95 when the picture is fully opaque and the JPEG is
// strictly smaller than the PNG it came from. Not on the GUI thread.
std::optional<QByteArray> jpegIfSmaller(const QByteArray& png);

// A picture in the format it is uploaded in: "png" or "jpg".
struct Encoded {
    QByteArray data;
    QString extension;
};

// Pixels read from the screen, encoded once in the format they are sent in.
// `smart`: the same choice as jpegIfSmaller() on the PNG a capture has always
// been written as, uncompressed, so that a capture becomes JPEG unless it is
// translucent or tiny; otherwise, or without `smart`, a PNG that is written
// fast. None when the picture cannot be encoded. Not on the GUI thread.
std::optional<Encoded> forUpload(const QImage& pixels, bool smart);

} // namespace ImageEncoding
