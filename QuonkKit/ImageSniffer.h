#pragma once

#include <QByteArray>

namespace ImageSniffer {

// Whether the bytes start like a PNG, JPEG, GIF or WebP file: the formats
// the service takes as they are.
bool isAccepted(const QByteArray& data);

} // namespace ImageSniffer
