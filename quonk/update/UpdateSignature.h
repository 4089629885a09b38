#pragma once

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures of update archives, as quonk-sign makes them:
// 64 bytes over the archive's SHA-512 (the Ed25519ph form, so neither side
// needs the whole archive in memory).
namespace UpdateSignature {

inline constexpr qsizetype size = 64;

// True only for a valid key (64 hex digits) and a signature by it over
// exactly the file's bytes. Safe off the main thread.
bool verifyFile(const QString& path, const QByteArray& signature, const QString& publicKeyHex);

} // namespace UpdateSignature
