#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace ImageEncoding {

// PNG bytes of a picture, e.g. one taken from the clipboard.
std::optional<QByteArray> png(const QImage& image);

// JPEG at quality 95 when the picture is fully opaque and the JPEG is
// strictly smaller than the PNG it came from. Not on the GUI thread.
std::optional<QByteArray> jpegIfSmaller(const QByteArray& png);

} // namespace ImageEncoding
