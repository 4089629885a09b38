/*
 * Turns what the upload manager signals into notifications and, after a success, into a copied
 * link, a sound and an opened page. The constructor wires up the signals, and a success first goes
 * through the clipboard step, whose result decides the wording of the notification. The sound and
 * the browser come last, each if its preference is on.
 */
#include "quonk/upload/UploadCompletion.h"

#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/Clipboard.h"
#include "quonk/upload/UploadManager.h"

namespace {

const QString errorTitle = QStringLiteral("An error occurred");

} // namespace

UploadCompletion::UploadCompletion(UploadManager& uploads, Clipboard* clipboard, QObject* parent)
    : QObject(parent), m_clipboard(clipboard) {
    connect(&uploads, &UploadManager::succeeded, this,
            [this](const QString&, const QString& link) { succeeded(link); });
    connect(&uploads, &UploadManager::retrying, this,
            [](const QString&, const QString& message, int left) {
                // With 2 left the text ends in "Retrying 2 more times...", with 1 in "Retrying 1
                // more time...".
                Notifier::shared().show(errorTitle,
                                        QStringLiteral("%1 - Retrying %2 more time%3...")
                                            .arg(message)
                                            .arg(left)
                                            .arg(left == 1 ? QString() : QStringLiteral("s")));
            });
    connect(&uploads, &UploadManager::failed, this, [](const QString&, const QString& message) {
        Notifier::shared().show(errorTitle, message);
    });
    connect(&uploads, &UploadManager::cancelled, this, [] {
        Notifier::shared().show(QStringLiteral("quonk"), QStringLiteral("Upload cancelled!"));
    });
}

void UploadCompletion::succeeded(const QString& link) {
    // The announcement waits for the copy to end, so it can say whether the link is really on the
    // clipboard.
    if (Prefs::boolValue(Prefs::Key::copyLink) && m_clipboard)
        detach(this, "Copying the link", m_clipboard->copyText(link),
               [this, link](const QString& problem) { announce(link, problem); });
    else
        announce(link, {});
}

void UploadCompletion::announce(const QString& link, const QString& problem) {
    if (problem.isEmpty()) {
        Notifier::shared().show(QStringLiteral("quonk complete!"), link, link);
    } else {
        // The button may be pressed long after this call, so it holds the pointer and the link by
        // value. The pointer is not null here: a problem arises only from a copy that was tried.
        Clipboard* clipboard = m_clipboard;
        Notifier::shared().show(QStringLiteral("quonk complete!"),
                                QStringLiteral("%1 The link: %2").arg(problem, link), link,
                                Notifier::Button{QStringLiteral("Copy link"), [clipboard, link] {
                                                     clipboard->copyByHand(link);
                                                 }});
    }
    if (Prefs::boolValue(Prefs::Key::playSound))
        Notifier::shared().playSuccessSound();
    if (Prefs::boolValue(Prefs::Key::openBrowser))
        AppInfo::open(link);
}
