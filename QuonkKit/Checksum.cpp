#include "QuonkKit/Checksum.h"

#include <QCryptographicHash>

namespace Checksum {

QString md5Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace Checksum
