#include "quonk/core/Detached.h"

#include "QuonkKit/QuonkError.h"
#include "quonk/core/Log.h"

#include <QUnhandledException>

namespace Detached {

void report(const QByteArray& owner, const char* what, std::exception_ptr error) {
    QString reason = QStringLiteral("unknown exception");
    try {
        try {
            std::rethrow_exception(error);
        } catch (const QUnhandledException& e) {
            // Thrown on a worker thread: what it carries is the error.
            if (!e.exception())
                throw;
            std::rethrow_exception(e.exception());
        }
    } catch (const ClientError& e) {
        reason = e.description();
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    qCCritical(logger, "%s: %s ended with an error: %s", owner.constData(), what,
               qUtf8Printable(reason));
}

QByteArray ownerName(const QObject* owner) {
    return owner ? QByteArray(owner->metaObject()->className()) : QByteArrayLiteral("quonk");
}

} // namespace Detached
