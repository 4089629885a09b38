/*
 * Keeps a submenu for each upload that waits for a retry. observe() ties the menu to one manager,
 * whose unsentChanged signal leads to rebuild(), which throws away the old submenus and makes new
 * ones from the manager's current list. The commands go back to the manager by upload id, and
 * folders go to the opener; both are looked up when an item is triggered, so the menu can be built
 * before either is set.
 */
#include "quonk/menubar/UnsentMenu.h"

#include "quonk/core/LinkOpener.h"
#include "quonk/menubar/RecentUploads.h"
#include "quonk/upload/UploadManager.h"

#include <QUrl>

UnsentMenu::UnsentMenu(QWidget* parent)
    : QMenu(parent), m_retryAll(new QAction(QStringLiteral("Retry All"), this)) {
    connect(m_retryAll, &QAction::triggered, this, [this] {
        if (m_uploads)
            m_uploads->retryUnsent();
    });
    addAction(m_retryAll);
    addSeparator();
    // With no manager yet, this sets the count to 0 and hides the menu from the start.
    rebuild();
}

void UnsentMenu::setUp(LinkOpener* opener) {
    m_opener = opener;
}

void UnsentMenu::observe(UploadManager& uploads) {
    // Without this, a manager observed earlier would go on triggering rebuilds, and observing the
    // same one twice would rebuild twice per change.
    if (m_uploads)
        disconnect(m_uploads, nullptr, this, nullptr);
    m_uploads = &uploads;
    connect(&uploads, &UploadManager::unsentChanged, this, &UnsentMenu::rebuild);
    rebuild();
}

void UnsentMenu::rebuild() {
    for (QMenu* item : std::as_const(m_items)) {
        // Deletion waits for the event loop, so the entry is taken out of the menu at once;
        // otherwise old and new submenus would show together.
        removeAction(item->menuAction());
        // Its own action may be the one being handled.
        item->deleteLater();
    }
    m_items.clear();
    const QList<UnsentUpload> waiting = m_uploads ? m_uploads->unsent() : QList<UnsentUpload>();
    setTitle(QStringLiteral("Unsent Uploads (%1)").arg(waiting.size()));
    menuAction()->setVisible(!waiting.isEmpty());
    for (const UnsentUpload& upload : waiting) {
        auto* item = new QMenu(RecentUploads::title(upload.fileName), this);
        item->setIcon(RecentUploads::fileIcon(upload.fileName));
        if (!upload.lastError.isEmpty())
            item->addAction(upload.lastError)->setEnabled(false);
        // The handlers outlive this loop and its list, so they capture copies and not the loop's
        // reference.
        const QString id = upload.id;
        connect(item->addAction(QStringLiteral("Retry")), &QAction::triggered, this, [this, id] {
            if (m_uploads)
                m_uploads->retry(id);
        });
        const QUrl folder = QUrl::fromLocalFile(upload.folder);
        connect(item->addAction(QStringLiteral("Show in Folder")), &QAction::triggered, this,
                [this, folder] {
                    if (m_opener)
                        m_opener->open(folder);
                });
        item->addSeparator();
        connect(item->addAction(QStringLiteral("Discard")), &QAction::triggered, this, [this, id] {
            if (m_uploads)
                m_uploads->discard(id);
        });
        addMenu(item);
        m_items.append(item);
    }
}
