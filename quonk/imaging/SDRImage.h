#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// Keeps screenshots ordinary 8-bit pictures: a high-dynamic-range capture is
// redrawn to an 8-bit Display P3 PNG; everything else passes unchanged.
namespace SDRImage {

// The input bytes unchanged unless they are an HDR image that could be redrawn.
QByteArray plainSDR(const QByteArray& data);

// More than 8 bits per component, or a floating-point (extended-range) format.
bool isHDR(const QImage& image);

// PNG bytes of the image at 8 bits per component, RGBA premultiplied, tagged Display P3.
std::optional<QByteArray> redrawn(const QImage& image);

} // namespace SDRImage
