/*
 * Sends one portal call and waits for the Response signal that carries its result. send() puts a
 * random token into the options, works out the request path from it and subscribes there before
 * calling. The Answer then tells apart a failed call, with its error name and message, a timeout
 * and an answer.
 */
#include "quonk/platform/wayland/PortalRequest.h"

#include <QCoroDBus>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QRandomGenerator>
#include <optional>

namespace PortalRequest {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives the Response signal of one request path.
class Response : public QObject {
    Q_OBJECT
public:
    Response(QString service, QString path) : m_service(std::move(service)), m_path(path) {
        subscribe(true);
    }
    // send() keeps this object in its coroutine frame, so the subscription ends with the request,
    // whichever way it returns.
    ~Response() override { subscribe(false); }

    void moveTo(const QString& path) {
        // Must run while m_path still holds the old path, since disconnecting needs the same
        // values as connecting.
        subscribe(false);
        m_path = path;
        subscribe(true);
    }

    std::optional<std::pair<uint, QVariantMap>> answer;

signals:
    void answered();

private slots:
    void onResponse(uint response, const QVariantMap& results) {
        answer = std::make_pair(response, results);
        emit answered();
    }

private:
    void subscribe(bool on) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString name = QStringLiteral("Response");
        if (on)
            bus.connect(m_service, m_path, requestInterface, name, this,
                        SLOT(onResponse(uint, QVariantMap)));
        else
            bus.disconnect(m_service, m_path, requestInterface, name, this,
                           SLOT(onResponse(uint, QVariantMap)));
    }

    QString m_service;
    QString m_path;
};

} // namespace

QString handlePath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    // For ":1.42" and token "quonk0000002a" the path ends in "1_42/quonk0000002a".
    sender.remove(u':').replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QCoro::Task<Answer> send(QDBusMessage call, std::chrono::milliseconds timeout) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token =
        QStringLiteral("quonk%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    QList<QVariant> arguments = call.arguments();
    // The options map must be the call's last argument; a last argument of another type would be
    // replaced by an empty map. A call without arguments gets the options as its only one.
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    call.setArguments(arguments);

    const QString predicted = handlePath(bus.baseService(), token);
    // Subscribed before the call goes out, so a quick answer is not missed.
    Response response(call.service(), predicted);
    const QDBusPendingCall pending = bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    Answer answer;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        answer.errorName = reply.errorName();
        answer.errorMessage = reply.errorMessage();
        co_return answer;
    }
    // A portal older than the handle_token option uses a path of its own.
    QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // A reply without a path leaves the subscription on the predicted one.
    if (handle.isEmpty())
        handle = predicted;
    else if (handle != predicted)
        response.moveTo(handle);
    // An answer that came during the call is used at once; waiting for its signal again would run
    // into the timeout.
    if (!response.answer && !co_await qCoro(&response, &Response::answered, timeout)) {
        // Withdraws the request at the path the portal really uses; the reply to Close is not
        // awaited.
        bus.asyncCall(QDBusMessage::createMethodCall(call.service(), handle, requestInterface,
                                                     QStringLiteral("Close")));
        answer.outcome = Answer::Outcome::timedOut;
        co_return answer;
    }
    // Says only that the signal came. A refusal is an answer too, so callers must look at the
    // response code.
    answer.outcome = Answer::Outcome::answered;
    answer.response = response.answer->first;
    answer.results = response.answer->second;
    co_return answer;
}

} // namespace PortalRequest

#include "PortalRequest.moc"
