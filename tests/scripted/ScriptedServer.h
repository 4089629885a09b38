#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <chrono>
#include <functional>
#include <memory>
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

    struct Listen {
        // Any loopback address: 127.0.0.2 is another host to a client.
        QHostAddress address = QHostAddress::LocalHost;
        // https with the certificate in loopbackCertificate().
        bool tls = false;
    };

    explicit ScriptedServer(Handler handler, QObject* parent = nullptr);
    ScriptedServer(Handler handler, Listen listen, QObject* parent = nullptr);

    // The self-signed certificate of TLS servers (for 127.0.0.1 and 127.0.0.2).
    static QString loopbackCertificate();

    // A complete response with Content-Length and Connection: close.
    static QByteArray reply(int status, const QByteArray& body = {},
                            const QByteArray& extraHeaders = {});

    QString url() const;
    // Read request bodies at about 6 MB/s, so a large upload is still
    // being sent a while later.
    void setSlowBodies(bool slow) { m_slowBodies = slow; }
    // Send responses `bytes` at a time, one piece every `interval`.
    void setTrickle(qsizetype bytes, std::chrono::milliseconds interval) {
        m_trickleBytes = bytes;
        m_trickleInterval = interval;
    }
    // After each response, filler bytes follow for as long as the client reads.
    void setEndlessBodies(bool endless) { m_endless = endless; }

    QList<Request> requests;
    int connections = 0;

signals:
    void requestFinished();
    void brokenRequest();

private:
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket, QByteArray response);

    std::unique_ptr<QTcpServer> m_server;
    Handler m_handler;
    bool m_tls = false;
    bool m_slowBodies = false;
    qsizetype m_trickleBytes = 0;
    std::chrono::milliseconds m_trickleInterval{0};
    bool m_endless = false;
};
