#include "quonk/core/Modules.h"

#include "quonk/core/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QStringList>

namespace Modules {

const void* entry(const QString& fileName, const char* entryPoint) {
    static QMutex mutex;
    static QHash<QString, const void*> loaded;
    const QMutexLocker lock(&mutex);
    const auto known = loaded.constFind(fileName);
    if (known != loaded.cend())
        return *known;
    QStringList failures;
    const void* result = nullptr;
    for (const QString& folder :
         {QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quonk"),
          QStringLiteral(QUONK_BUILD_MODULE_DIR)}) {
        const QString path = folder + u'/' + fileName;
        // Only a file that is there is tried: glibc keeps the text of a failed
        // dlopen in the calling thread, a worker of the pool, for good.
        if (!QFileInfo::exists(path)) {
            failures << path + QStringLiteral(": no such file");
            continue;
        }
        // Never unloaded: the process keeps using it.
        QLibrary library(path);
        using Entry = const void* (*)();
        if (const auto function = reinterpret_cast<Entry>(library.resolve(entryPoint))) {
            result = function();
            break;
        }
        failures << library.errorString();
    }
    if (!result)
        qCCritical(logger, "Couldn't load %s: %s", qUtf8Printable(fileName),
                   qUtf8Printable(failures.join(QStringLiteral("; "))));
    loaded.insert(fileName, result);
    return result;
}

} // namespace Modules
