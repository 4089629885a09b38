/*
 * Decides when to show the notification about unsent uploads. The upload manager's signals set and
 * test m_pending, and offer() clears it once something is shown, so further successes stay quiet
 * until another upload is kept.
 */
#include "quonk/upload/UnsentReminder.h"

#include "quonk/core/Notifier.h"
#include "quonk/core/Session.h"
#include "quonk/upload/UploadManager.h"

UnsentReminder::UnsentReminder(UploadManager& uploads, QObject* parent)
    : QObject(parent), m_uploads(uploads) {
    connect(&uploads, &UploadManager::kept, this, [this] { m_pending = true; });
    // A success says the service is back: the moment to send the rest.
    connect(&uploads, &UploadManager::succeeded, this, [this] {
        if (m_pending)
            offer();
    });
}

void UnsentReminder::offerAtStart() {
    if (Session::shared().isLoggedIn())
        offer();
}

QString UnsentReminder::text(qsizetype count) {
    if (count == 1)
        return QStringLiteral("1 upload wasn't sent.");
    return QStringLiteral("%1 uploads weren't sent.").arg(count);
}

void UnsentReminder::offer() {
    const qsizetype count = m_uploads.unsent().size();
    // Returns with m_pending still set, so the next success looks again.
    if (count == 0)
        return;
    m_pending = false;
    // The button holds the manager, not this object, so the manager must outlive the notification.
    UploadManager* uploads = &m_uploads;
    Notifier::shared().show(
        QStringLiteral("Unsent Uploads"), text(count), std::nullopt,
        Notifier::Button{QStringLiteral("Retry All"), [uploads] { uploads->retryUnsent(); }});
}
