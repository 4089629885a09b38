#include "ScriptedServer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

QByteArray ScriptedServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

int ScriptedServer::Request::headerCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& header : headers) {
        count += header.first.compare(name, Qt::CaseInsensitive) == 0;
    }
    return count;
}

ScriptedServer::ScriptedServer(Handler handler, QObject* parent)
    : ScriptedServer(std::move(handler), Listen{}, parent) {}

ScriptedServer::ScriptedServer(Handler handler, Listen listen, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_tls(listen.tls) {
    if (m_tls) {
        auto server = std::make_unique<QSslServer>();
        QFile key(QStringLiteral(SCRIPTED_SERVER_DIR "/loopback-tls.key"));
        key.open(QIODevice::ReadOnly);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(
            QSslCertificate::fromPath(loopbackCertificate(), QSsl::Pem));
        configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    m_server->listen(listen.address, 0);
    // Emitted for a TLS connection once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++connections;
            serve(socket);
        }
    });
}

QString ScriptedServer::loopbackCertificate() {
    return QStringLiteral(SCRIPTED_SERVER_DIR "/loopback-tls.crt");
}

QString ScriptedServer::url() const {
    return QStringLiteral("%1://%2:%3")
        .arg(m_tls ? "https" : "http", m_server->serverAddress().toString())
        .arg(m_server->serverPort());
}

QByteArray ScriptedServer::reply(int status, const QByteArray& body,
                                 const QByteArray& extraHeaders) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Scripted\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void ScriptedServer::serve(QTcpSocket* socket) {
    struct State {
        QByteArray buffer;
        Request request;
        qsizetype bodyLength = -1;
        bool answered = false;
    };
    auto state = std::make_shared<State>();
    auto consume = [this, socket, state](qint64 limit) {
        if (state->answered) {
            return;
        }
        state->buffer += socket->read(limit);
        if (state->bodyLength < 0) {
            const qsizetype end = state->buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QList<QByteArray> lines = state->buffer.left(end).split('\n');
            const QList<QByteArray> requestLine = lines[0].trimmed().split(' ');
            state->request.method = requestLine.value(0);
            state->request.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) {
                    state->request.headers.append(
                        {lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
                }
            }
            state->bodyLength = state->request.header("Content-Length").toLongLong();
            state->buffer.remove(0, end + 4);
        }
        if (state->buffer.size() < state->bodyLength) {
            return;
        }
        state->request.body = state->buffer.left(state->bodyLength);
        state->request.complete = true;
        state->answered = true;
        requests.append(state->request);
        emit requestFinished();
        if (const auto response = m_handler(state->request)) {
            respond(socket, *response);
        }
    };
    if (m_slowBodies) {
        socket->setReadBufferSize(64 * 1024);
        auto* pace = new QTimer(socket);
        connect(pace, &QTimer::timeout, socket, [consume] { consume(64 * 1024); });
        pace->start(10);
    } else {
        connect(socket, &QTcpSocket::readyRead, socket,
                [consume, socket] { consume(socket->bytesAvailable()); });
    }
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, state] {
        if (!state->answered && state->bodyLength >= 0) {
            requests.append(state->request);
            emit brokenRequest();
        }
        socket->deleteLater();
    });
}

void ScriptedServer::respond(QTcpSocket* socket, QByteArray response) {
    if (m_trickleBytes > 0) {
        auto* pace = new QTimer(socket);
        connect(pace, &QTimer::timeout, socket,
                [socket, pace, bytes = m_trickleBytes, rest = std::move(response)]() mutable {
                    socket->write(rest.left(bytes));
                    rest.remove(0, bytes);
                    if (rest.isEmpty()) {
                        pace->stop();
                        socket->disconnectFromHost();
                    }
                });
        pace->start(m_trickleInterval);
        return;
    }
    socket->write(response);
    if (!m_endless) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray filler(64 * 1024, 'e');
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, filler] {
        if (socket->bytesToWrite() < 1024 * 1024) {
            socket->write(filler);
        }
    });
    socket->write(filler);
}
