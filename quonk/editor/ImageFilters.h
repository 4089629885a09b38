#pragma once

#include <QImage>
#include <QRect>

// The redaction filters. Both return the filtered pixels of `area` (clipped to
// the picture) as an ARGB32 picture of that size; neither keeps anything from
// which an original pixel can be worked out.
namespace ImageFilters {

// The edge of a block, in device pixels.
inline constexpr int pixelBlock = 12;
inline constexpr int blurBlock = 16;

// Every block (a square of `block` pixels from the area's top left, smaller at
// its right and bottom edges) holds the mean of the picture's pixels in it.
QImage pixelate(const QImage& picture, QRect area, int block = pixelBlock);
QImage blur(const QImage& picture, QRect area);

} // namespace ImageFilters
