#pragma once

#include <QByteArray>
#include <QString>

namespace Checksum {

// MD5 of the bytes as 32 lowercase hex digits.
QString md5Hex(const QByteArray& data);

} // namespace Checksum
