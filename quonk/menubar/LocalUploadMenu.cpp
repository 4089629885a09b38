#include "quonk/menubar/LocalUploadMenu.h"

#include "quonk/core/AppInfo.h"
#include "quonk/menubar/RecentUploads.h"
#include "quonk/menubar/StatusMenu.h"

#include <QPixmap>

LocalUploadMenu::LocalUploadMenu(LocalUpload upload, QWidget* parent)
    : QMenu(upload.fileName, parent), m_upload(std::move(upload)) {
    addAction(QStringLiteral("Uploaded: ") +
              QLocale().toString(m_upload.time.toLocalTime(), QLocale::ShortFormat))
        ->setEnabled(false);
    addAction(QStringLiteral("To: ") + m_upload.destination)->setEnabled(false);
    const QString link = m_upload.url;
    connect(addAction(QStringLiteral("Open in browser")), &QAction::triggered, this,
            [link] { AppInfo::open(link); });
    connect(addAction(QStringLiteral("Copy link to clipboard")), &QAction::triggered, this,
            [link] { StatusMenu::shared().copyLink(link); });
    if (RecentUploads::isPicture(m_upload.fileName))
        connect(addAction(QStringLiteral("Edit…")), &QAction::triggered, this,
                [this, link] { emit editChosen(link); });
    if (!m_upload.deletionURL.isEmpty()) {
        addSeparator();
        const QString id = m_upload.id;
        connect(addAction(QStringLiteral("Delete")), &QAction::triggered, this,
                [this, id] { emit deleteChosen(id); });
    }
    connect(this, &QMenu::aboutToShow, this, &LocalUploadMenu::showThumbnail);
}

void LocalUploadMenu::showThumbnail() {
    if (m_thumbnailShown || m_upload.thumbnail.isEmpty())
        return;
    m_thumbnailShown = true;
    QPixmap picture;
    if (!picture.load(m_upload.thumbnail, "PNG"))
        return;
    RecentUploads::showThumbnail(*this, picture, m_upload.url);
}
