#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace UploadPreparation {

struct Converted {
    QByteArray data;
    // "jpg" or "png".
    QString fileExtension;
};

// Photos (HEIC/HEIF, JPEG 2000, DNG) become JPEG at quality 90, other
// readable pictures (TIFF, BMP, …) PNG. Location data is removed, other
// metadata kept where the format can hold it, and the pixels are turned
// upright. Absent when the bytes are no readable picture.
std::optional<Converted> convertImage(const QByteArray& data);

} // namespace UploadPreparation
