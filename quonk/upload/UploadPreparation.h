#pragma once

#include "quonk/upload/vips/ImagingFunctions.h"

namespace UploadPreparation {

using Converted = ConvertedImage;

// Photos (HEIC/HEIF, JPEG 2000, DNG) become JPEG at quality 90, other
// readable pictures (TIFF, BMP, …) PNG. Location data is removed, other
// metadata kept where the format can hold it, and the pixels are turned
// upright. Absent when the bytes are no readable picture. Takes long for a
// large photo: not on the GUI thread.
std::optional<Converted> convertImage(const QByteArray& data);

} // namespace UploadPreparation
