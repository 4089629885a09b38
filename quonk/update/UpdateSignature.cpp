#include "quonk/update/UpdateSignature.h"

#include <QFile>
#include <QRegularExpression>
#include <sodium.h>

namespace UpdateSignature {

bool verifyFile(const QString& path, const QByteArray& signature, const QString& publicKeyHex) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (signature.size() != size || !hex.match(publicKeyHex).hasMatch() || sodium_init() < 0)
        return false;
    const QByteArray key = QByteArray::fromHex(publicKeyHex.toLatin1());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(chunk.data(), chunk.size());
        if (count < 0)
            return false;
        if (count == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                           static_cast<unsigned long long>(count));
    }
    return crypto_sign_final_verify(&state,
                                    reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

} // namespace UpdateSignature
