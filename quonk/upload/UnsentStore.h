#pragma once

#include "quonk/upload/UnsentUpload.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The private folder of uploads not sent yet ($XDG_DATA_HOME/quonk/unsent,
// mode 0700). Each upload is a folder of its own holding the file under its
// upload name (mode 0600) and a hidden metadata file; it appears whole or not
// at all, so a crash or a power cut never leaves half an upload behind.
// Every call does its file work at once, on the caller's thread; calls from
// several threads may not work on the same entry at once.
class UnsentStore {
public:
    explicit UnsentStore(QString folder = defaultFolder());

    static QString defaultFolder();
    QString folder() const { return m_folder; }

    // The id of an entry yet to be written, known before the writing ends.
    static QString newId();
    // Keeps the bytes under their upload name; the entry's id, or absent when
    // it could not be written (the reason is logged).
    std::optional<QString> add(const QByteArray& data, const QString& fileName);
    // The same under an id from newId().
    bool add(const QString& id, const QByteArray& data, const QString& fileName);
    // New bytes or a new name for an entry (a picture once it is prepared).
    bool replace(const QString& id, const QByteArray& data, const QString& fileName);
    // Notes what the user was told when the upload failed.
    void setLastError(const QString& id, const QString& message);
    // Gone for good; false when it could not be removed.
    bool remove(const QString& id);
    // Out of sight at once, as remove() leaves it; the removal is made
    // durable, and the files deleted, by purgeHidden().
    bool hide(const QString& id);
    void purgeHidden();

    // Oldest first.
    QList<UnsentUpload> list() const;
    std::optional<UnsentUpload> find(const QString& id) const;
    std::optional<QByteArray> read(const QString& id) const;

    // Clears what an interrupted write or removal left behind.
    void sweep();

private:
    bool ensureFolder();
    bool writeMeta(const QString& entryFolder, const UnsentUpload& upload, const QString& file);

    QString m_folder;
};
