#pragma once

#include <QString>

// What the archive module (quonk-archive.so) offers: libarchive and the
// compression libraries it brings are loaded only when an update is installed.
struct ArchiveFunctions {
    // UpdateArchive::unpack.
    bool (*unpack)(const QString& archivePath, const QString& destination);
};

namespace ArchiveUnpack {

bool unpack(const QString& archivePath, const QString& destination);

} // namespace ArchiveUnpack

// The module's one entry point.
extern "C" const ArchiveFunctions* quonkArchiveFunctions();
