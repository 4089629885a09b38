#include "quonk/platform/x11/CaptureFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

namespace CaptureFiles {

QString privateDirectory() {
    // QTemporaryDir makes it with mode 0700 under a name nobody can predict.
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/quonk-XXXXXX"));
    return directory.isValid() ? directory.path() : QString();
}

QString temporaryFile() {
    const QString directory = privateDirectory();
    if (directory.isEmpty())
        return {};
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return directory + QStringLiteral("/quonk-") + uuid + QStringLiteral(".png");
}

} // namespace CaptureFiles
