#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

namespace Checksum {

// MD5 of the bytes as 32 lowercase hex digits.
QString md5Hex(const QByteArray& data);

// The same of everything left to read in `device`, read in blocks; absent
// when a read fails.
std::optional<QString> md5Hex(QIODevice& device);

} // namespace Checksum
