#pragma once

#include "quonk/upload/vips/ImagingFunctions.h"

// The upload pipeline's picture work in libvips; see UploadPreparation and
// ImageEncoding for what each does.
namespace VipsImaging {

std::optional<ConvertedImage> convertImage(const QByteArray& data);
std::optional<QByteArray> jpegIfSmaller(const QByteArray& png);
std::optional<QByteArray> jpeg(const QImage& pixels, const std::atomic<qsizetype>& sizeToBeat);
qsizetype smallestJpeg(QSize size);

} // namespace VipsImaging
