#pragma once

#include "QuonkKit/CancelToken.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <functional>

// The upload's transport: one POST through libcurl on a worker thread. Qt's
// HTTP stack hands a large body to the socket in small slices, one event-loop
// turn each, which makes big uploads several times slower than the wire.
namespace CurlTransfer {

struct Response {
    int status = 0;
    QByteArray body;
};

// Throws TransportError (time-out, cancellation, connection failures).
// Progress reports arrive on the calling thread.
QCoro::Task<Response> post(QUrl url, QByteArrayList headers, QByteArray body, double timeout,
                           std::function<void(double)> progress, QPointer<CancelToken> cancel);

} // namespace CurlTransfer
