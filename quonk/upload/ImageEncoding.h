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
// `smart`: the JPEG when the picture is fully opaque and its JPEG is strictly
// smaller than the PNG that would be sent, as jpegIfSmaller() chooses for a
// PNG; otherwise, or without `smart`, that PNG, written fast. None when the
// picture cannot be encoded. Not on the GUI thread.
std::optional<Encoded> forUpload(const QImage& pixels, bool smart);

} // namespace ImageEncoding
