#pragma once

#include <QImage>

class QIODevice;

// Binary PPM pictures as grim writes them (-t ppm): the pixels uncompressed,
// so that nothing is encoded before the upload has chosen its format.
namespace PpmReader {

// Sides beyond this are no desktop; the pixel limit keeps a header from
// asking for more memory than a picture of many displays needs.
constexpr int maxSide = 32767;
constexpr qint64 maxPixels = qint64(1) << 28;

// Reads the device to its end: "P6", the width, the height and 255, each
// after whitespace, one whitespace byte, then exactly width × height RGB
// triplets. Anything else (comments, another depth, too few or too many
// bytes) gives a null image. The picture is opaque RGB32, the format the
// encoders take as they are.
QImage read(QIODevice& device);

} // namespace PpmReader
