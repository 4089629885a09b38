#pragma once

#include <QCoroTask>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>
#include <chrono>

// One call of an xdg-desktop-portal method that answers later through a
// Request object's Response signal. The signal is subscribed on the request
// path the portal will use (from this connection's name and a handle token of
// our own) before the call, so that a fast answer is not missed.
namespace PortalRequest {

struct Answer {
    enum class Outcome { answered, failed, timedOut };
    Outcome outcome = Outcome::failed;
    // The portal's response: 0 success, 1 cancelled by the user, 2 ended
    // otherwise.
    uint response = 2;
    QVariantMap results;
    // Of a call the portal refused, or that found no portal.
    QString errorName;
    QString errorMessage;
};

// The request path for `token` on the connection named `uniqueName`.
QString handlePath(const QString& uniqueName, const QString& token);

// `call`'s last argument is its options map; the handle token is added to it.
// Without an answer within `timeout`, the request is closed.
QCoro::Task<Answer> send(QDBusMessage call, std::chrono::milliseconds timeout);

} // namespace PortalRequest
