#pragma once

#include <QCoroTask>
#include <QUrl>

class QIODevice;

// GET requests of the updater: 120 s without progress or an hour in all ends
// them, the body goes to `sink` as it arrives (never more than 512 MiB).
namespace UpdateDownload {

// Throws TransportError, UpdateError::download for any status but 200, and
// UpdateError::system when the sink refuses a write or the body exceeds
// `limit` bytes (a negative limit: none).
QCoro::Task<> fetch(QUrl url, QIODevice* sink, qint64 limit = -1);

} // namespace UpdateDownload
