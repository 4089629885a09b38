#pragma once

#include "quonk/upload/CustomUploadDone.h"
#include "quonk/upload/LocalUploadStore.h"

#include <QCoroTask>
#include <QObject>

class UploadManager;

// The recent uploads to custom uploaders, kept on this computer: each one the
// queue finishes is stored with a thumbnail (the host's, else one made from
// the picture sent), and "Delete" calls the host's deletion link and says in
// a notification how that went. The tray shows them; main thread only.
class LocalRecentUploads : public QObject {
    Q_OBJECT
public:
    explicit LocalRecentUploads(UploadManager& uploads, LocalUploadStore store = LocalUploadStore(),
                                QObject* parent = nullptr);

    // Newest first, as last stored.
    const QList<LocalUpload>& list() const { return m_uploads; }

    // Calls the upload's deletion link from quonk (never a browser) and, once
    // the host agreed, lets go of it.
    QCoro::Task<> deleteUpload(QString id);

    // The longest side of a thumbnail, in pixels.
    static constexpr int thumbnailSize = 96;

signals:
    void changed();

private:
    QCoro::Task<> keep(CustomUploadDone done);

    LocalUploadStore m_store;
    QList<LocalUpload> m_uploads;
};
