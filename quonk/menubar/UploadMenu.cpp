#include "quonk/menubar/UploadMenu.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/menubar/RecentUploads.h"
#include "quonk/menubar/StatusMenu.h"

#include <QPixmap>

UploadMenu::UploadMenu(HistoryItem upload, QWidget* parent)
    : QMenu(upload.fileName, parent), m_upload(std::move(upload)) {
    addAction(QStringLiteral("Uploaded: ") + RecentUploads::localTime(m_upload.timestamp))
        ->setEnabled(false);
    addAction(QStringLiteral("Views: ") + QString::number(m_upload.views))->setEnabled(false);
    const QString link = m_upload.url;
    connect(addAction(QStringLiteral("Open in browser")), &QAction::triggered, this,
            [link] { AppInfo::open(link); });
    connect(addAction(QStringLiteral("Copy link to clipboard")), &QAction::triggered, this,
            [link] { StatusMenu::shared().copyLink(link); });
    if (RecentUploads::isPicture(m_upload.fileName))
        connect(addAction(QStringLiteral("Edit…")), &QAction::triggered, this,
                [this, link] { emit editChosen(link); });
    addSeparator();
    const qint64 id = m_upload.id;
    // No confirmation: the service's list after the deletion replaces the menu.
    connect(addAction(QStringLiteral("Delete")), &QAction::triggered, &StatusMenu::shared(), [id] {
        detach(&StatusMenu::shared(), "Deleting an upload", StatusMenu::shared().deleteUpload(id));
    });
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (!m_thumbnailRequested && Session::shared().apiKey()) {
            m_thumbnailRequested = true;
            detach(this, "Fetching a thumbnail", fetchThumbnail());
        }
    });
}

QCoro::Task<> UploadMenu::fetchThumbnail() {
    QPointer<UploadMenu> self(this);
    const QString key = Session::shared().apiKey().value_or(QString());
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await AppInfo::makeClient(Prefs::apiURL()).thumbnail(key, m_upload.id);
    } catch (const ClientError&) {
        co_return;
    }
    // The list may have been rebuilt while the thumbnail was on its way.
    if (!self || !bytes)
        co_return;
    QPixmap picture;
    if (!picture.loadFromData(*bytes))
        co_return;
    RecentUploads::showThumbnail(*this, picture, m_upload.url);
}
