/*
 * Checks the signature's length and the key's form first, and only then loads the module that does
 * the cryptography.
 */
#include "quonk/update/UpdateSignature.h"

#include "quonk/core/Modules.h"
#include "quonk/update/sodium/SodiumFunctions.h"

#include <QRegularExpression>

namespace UpdateSignature {

bool verifyFile(const QString& path, const QByteArray& signature, const QString& publicKeyHex) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (signature.size() != size || !hex.match(publicKeyHex).hasMatch())
        return false;
    const auto* sodium = static_cast<const SodiumFunctions*>(
        Modules::entry(QStringLiteral("quonk-sodium.so"), "quonkSodiumFunctions"));
    return sodium &&
           sodium->verifyFile(path, signature, QByteArray::fromHex(publicKeyHex.toLatin1()));
}

} // namespace UpdateSignature
