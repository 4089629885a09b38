#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <functional>
#include <optional>

// A tiny HTTP/1.1 server on 127.0.0.1 for tests that must force a reply:
// it records every request byte for byte and answers with whatever the
// handler returns (or never answers, to make the client time out).
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // False when the client went away before the whole body arrived.
        bool complete = false;

        QByteArray header(const QByteArray& name) const;
        int headerCount(const QByteArray& name) const;
    };
    // The raw response to send, or nullopt to never answer.
    using Handler = std::function<std::optional<QByteArray>(const Request&)>;

    explicit ScriptedServer(Handler handler, QObject* parent = nullptr);

    // A complete response with Content-Length and Connection: close.
    static QByteArray reply(int status, const QByteArray& body = {},
                            const QByteArray& extraHeaders = {});

    QString url() const;
    // Read request bodies at about 6 MB/s, so a large upload is still
    // being sent a while later.
    void setSlowBodies(bool slow) { m_slowBodies = slow; }

    QList<Request> requests;
    int connections = 0;

signals:
    void requestFinished();
    void brokenRequest();

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    Handler m_handler;
    bool m_slowBodies = false;
};
