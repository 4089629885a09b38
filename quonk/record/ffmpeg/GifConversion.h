#pragma once

#include <QString>
#include <optional>

// A GIF of a finished MP4, with one palette made for the whole clip: the
// frames are read twice, once for the palette and once to map them to it,
// so memory holds a few frames whatever the length.
namespace GifConversion {

// The reason when the GIF could not be made; the MP4 of `frames` frames is
// left as it is.
std::optional<QString> convert(const QString& mp4Path, qint64 frames, const QString& gifPath);

} // namespace GifConversion
