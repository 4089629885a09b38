/*
 * Fetches the unpacking function from a separate module when it is called; without that module's
 * entry it reports false, like a failed unpack.
 */
#include "quonk/update/UpdateArchive.h"

#include "quonk/core/Modules.h"
#include "quonk/update/archive/ArchiveFunctions.h"

namespace UpdateArchive {

bool unpack(const QString& archivePath, const QString& destination) {
    const auto* archive = static_cast<const ArchiveFunctions*>(
        Modules::entry(QStringLiteral("quonk-archive.so"), "quonkArchiveFunctions"));
    return archive && archive->unpack(archivePath, destination);
}

} // namespace UpdateArchive
