/*
 * Swaps two folders by renaming, in one atomic step where the file system can, else in up to three
 * renames. No value means success; a text says which step failed.
 */
#include "quonk/update/BundleSwap.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

// Takes the error as a value because later calls may overwrite errno.
QString reason(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(error)));
}

} // namespace

namespace BundleSwap {

std::optional<QString> exchange(const QString& installed, const QString& replacement) {
    const QByteArray a = QFile::encodeName(installed);
    const QByteArray b = QFile::encodeName(replacement);
    if (renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
        return std::nullopt;
    // These two mean the exchange isn't supported; any other error would hit plain renames too.
    if (errno != EINVAL && errno != ENOSYS)
        return reason("Couldn't replace quonk", errno);
    // File systems without the atomic exchange: two renames, undone if the second fails.
    const QByteArray aside = b + ".old";
    if (rename(a.constData(), aside.constData()) != 0)
        return reason("Couldn't move the old quonk aside", errno);
    if (rename(b.constData(), a.constData()) != 0) {
        // Kept before the undoing rename can change errno.
        const int error = errno;
        rename(aside.constData(), a.constData());
        return reason("Couldn't move the new quonk in place", error);
    }
    // Leaves the old bundle where the atomic exchange would.
    rename(aside.constData(), b.constData());
    return std::nullopt;
}

} // namespace BundleSwap
