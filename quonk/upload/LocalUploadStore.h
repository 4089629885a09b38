#pragma once

#include "quonk/upload/LocalUpload.h"

#include <QList>
#include <QString>

// The newest uploads to custom uploaders with their thumbnails, in a private
// folder (0700, files 0600: deletion links are as good as keys). One list
// file, rewritten whole, and one PNG a thumbnail named after its upload.
class LocalUploadStore {
public:
    // How many it keeps.
    static constexpr int count = 5;

    // $XDG_DATA_HOME/quonk/recent
    static QString defaultFolder();

    explicit LocalUploadStore(QString folder = defaultFolder());

    // Newest first; a list that cannot be read is empty.
    QList<LocalUpload> list() const;
    // Keeps it first, with its thumbnail (PNG; none when empty), and lets go
    // of what falls beyond the newest `count`. False when it could not be
    // written (logged).
    bool add(LocalUpload upload, const QByteArray& thumbnail);
    // False when there is none of that id.
    bool remove(const QString& id);

    QString folder() const { return m_folder; }

private:
    bool write(const QList<LocalUpload>& uploads);
    QString thumbnailPath(const QString& id) const;

    QString m_folder;
};
