#include "QuonkKit/Checksum.h"

#include <QCryptographicHash>
#include <QIODevice>

namespace Checksum {

QString md5Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

std::optional<QString> md5Hex(QIODevice& device) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(block.data(), block.size());
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return QString::fromLatin1(hash.result().toHex());
        }
        hash.addData(QByteArrayView(block.constData(), got));
    }
}

} // namespace Checksum
