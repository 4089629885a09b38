#pragma once

#include <QDateTime>
#include <QString>

// An upload kept in the unsent folder until it is sent or discarded.
struct UnsentUpload {
    QString id;
    // The name the file gets on the service.
    QString fileName;
    // The file that holds the bytes, and the entry's own folder.
    QString path;
    QString folder;
    QDateTime queuedAt;
    qint64 size = 0;
    // What the user was told when it last failed; empty before that.
    QString lastError;
};
