#include "quonk/upload/LocalRecentUploads.h"

#include "QuonkKit/CustomUploaderClient.h"
#include "QuonkKit/HttpRequest.h"
#include "QuonkKit/QuonkError.h"
#include "QuonkKit/UploaderStore.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/upload/LinkFetch.h"
#include "quonk/upload/UploadManager.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QtConcurrent>

namespace {

// A small PNG of a picture, decoded no larger than needed; empty when the
// bytes are no picture Qt reads.
QByteArray thumbnailOf(const QByteArray& picture) {
    QBuffer buffer;
    buffer.setData(picture);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > LocalRecentUploads::thumbnailSize)
        reader.setScaledSize(size.scaled(LocalRecentUploads::thumbnailSize,
                                         LocalRecentUploads::thumbnailSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Where the reader cannot scale while decoding.
    if (std::max(image.width(), image.height()) > LocalRecentUploads::thumbnailSize)
        image = image.scaled(LocalRecentUploads::thumbnailSize, LocalRecentUploads::thumbnailSize,
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

// The host's thumbnail, or empty when it gives none that can be read.
QCoro::Task<QByteArray> fetched(QString link) {
    const LinkFetch thumbnail = co_await LinkFetch::get(link, ReplyLimit::thumbnail);
    if (!thumbnail.failure.isEmpty())
        qCWarning(logger, "Couldn't fetch the host's thumbnail: %s",
                  qUtf8Printable(thumbnail.failure));
    co_return thumbnail.body;
}

} // namespace

LocalRecentUploads::LocalRecentUploads(UploadManager& uploads, LocalUploadStore store,
                                       QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_uploads(m_store.list()) {
    connect(&uploads, &UploadManager::customSucceeded, this, [this](const CustomUploadDone& done) {
        detach(this, "Keeping a recent upload", keep(done));
    });
}

QCoro::Task<> LocalRecentUploads::keep(CustomUploadDone done) {
    const QPointer<LocalRecentUploads> self(this);
    QByteArray source = done.picture;
    if (!done.thumbnailURL.isEmpty()) {
        QByteArray host = co_await fetched(done.thumbnailURL);
        if (!host.isEmpty())
            source = std::move(host);
    }
    QByteArray thumbnail;
    if (!source.isEmpty()) {
        QFuture<QByteArray> making = QtConcurrent::run(&thumbnailOf, source);
        thumbnail = co_await making;
    }
    if (!self)
        co_return;
    LocalUpload upload;
    upload.destination = done.destination;
    upload.fileName = done.fileName;
    upload.url = done.url;
    upload.deletionURL = done.deletionURL;
    upload.time = QDateTime::currentDateTimeUtc();
    m_store.add(std::move(upload), thumbnail);
    m_uploads = m_store.list();
    emit changed();
}

QCoro::Task<> LocalRecentUploads::deleteUpload(QString id) {
    const auto it = std::find_if(m_uploads.cbegin(), m_uploads.cend(),
                                 [&](const LocalUpload& upload) { return upload.id == id; });
    if (it == m_uploads.cend() || it->deletionURL.isEmpty())
        co_return;
    const LocalUpload upload = *it;
    const QPointer<LocalRecentUploads> self(this);
    // The link alone deletes; the uploader, while it is still there, names
    // the keys its host might quote back.
    const CustomUploaderClient client(
        UploaderStore().find(upload.destination).value_or(CustomUploader()), AppInfo::userAgent());
    try {
        co_await client.deleteUpload(upload.deletionURL);
    } catch (const ClientError& error) {
        // The texts quote the host's reply without the link's token.
        qCCritical(logger, "%s couldn't delete %s: %s", qUtf8Printable(upload.destination),
                   qUtf8Printable(upload.fileName), qUtf8Printable(error.description()));
        Notifier::shared().show(QStringLiteral("An error occurred"),
                                QStringLiteral("%1 couldn't delete %2: %3")
                                    .arg(upload.destination, upload.fileName, error.description()));
        co_return;
    }
    if (self) {
        m_store.remove(upload.id);
        m_uploads = m_store.list();
        emit changed();
    }
    Notifier::shared().show(
        QStringLiteral("Deleted"),
        QStringLiteral("%1 deleted %2.").arg(upload.destination, upload.fileName));
}
