#pragma once

#include <QByteArray>
#include <QString>

// What the signature module (quonk-sodium.so) offers: libsodium is loaded only
// when a downloaded update is checked.
struct SodiumFunctions {
    // SignatureCheck::verifyFile.
    bool (*verifyFile)(const QString& path, const QByteArray& signature,
                       const QByteArray& publicKey);
};

namespace SignatureCheck {

// True only for an Ed25519ph signature by the 32-byte key over exactly the
// file's bytes.
bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace SignatureCheck

// The module's one entry point.
extern "C" const SodiumFunctions* quonkSodiumFunctions();
