#include "quonk/upload/ImagingModule.h"

#include "quonk/core/Log.h"
#include "quonk/upload/vips/ImagingFunctions.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace ImagingModule {

const ImagingFunctions* functions() {
    static const ImagingFunctions* const table = []() -> const ImagingFunctions* {
        const QString name = QStringLiteral("/quonk-vips.so");
        QStringList failures;
        for (const QString& folder :
             {QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quonk"),
              QStringLiteral(QUONK_BUILD_MODULE_DIR)}) {
            // Never unloaded: the process keeps using it.
            QLibrary library(folder + name);
            using Entry = const ImagingFunctions* (*)();
            if (const auto entry =
                    reinterpret_cast<Entry>(library.resolve("quonkImagingFunctions")))
                return entry();
            failures << library.errorString();
        }
        qCCritical(logger, "Couldn't load the image module: %s",
                   qUtf8Printable(failures.join(QStringLiteral("; "))));
        return nullptr;
    }();
    return table;
}

} // namespace ImagingModule
