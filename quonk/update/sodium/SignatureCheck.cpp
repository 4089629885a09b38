/*
 * Checks a file against a detached signature, reading it in 64 KiB pieces so that a large archive
 * never has to fit in memory. Every failure, from a wrong key length to a read error, gives the
 * same false.
 */
#include "quonk/update/sodium/SodiumFunctions.h"

#include <QFile>
#include <sodium.h>

namespace SignatureCheck {

bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey) {
    // libsodium reads fixed lengths from bare pointers, so both sizes must match first.
    // sodium_init() returns 1 when already initialised, which is fine.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        sodium_init() < 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(chunk.data(), chunk.size());
        // A read error must not pass for the end of the file.
        if (count < 0)
            return false;
        if (count == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                           static_cast<unsigned long long>(count));
    }
    return crypto_sign_final_verify(
               &state, reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

} // namespace SignatureCheck

extern "C" Q_DECL_EXPORT const SodiumFunctions* quonkSodiumFunctions() {
    static const SodiumFunctions functions{&SignatureCheck::verifyFile};
    return &functions;
}
