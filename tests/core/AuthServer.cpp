/*
 * Accepts connections on a loopback port chosen by the system, collects each request until its
 * body is complete, records it and then answers or holds the socket. received() is emitted after
 * that, so a listener already finds the request in the list.
 */
#include "AuthServer.h"

#include <QUrlQuery>

AuthServer::AuthServer() {
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    });
}

QString AuthServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void AuthServer::readFrom(QTcpSocket* socket) {
    // A request may arrive in several pieces, so what has come so far is kept on the socket
    // between calls.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(headerEnd).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // The 4 is the length of the separator after the headers; without a Content-Length the body
    // counts as empty.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    Request request;
    request.path = buffer.left(buffer.indexOf('\r')).split(' ').value(1);
    const QUrlQuery form(QString::fromUtf8(buffer.mid(headerEnd + 4, length)));
    for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded))
        request.fields.insert(name, value);
    requests.append(request);
    if (holding)
        m_held.append(socket);
    else
        answer(socket, replyText);
    emit received();
}

void AuthServer::release() {
    holding = false;
    // The list is emptied before answering, and sockets destroyed meanwhile read as null and are
    // skipped. Status and text are those set now, not at arrival.
    for (const auto& socket : std::exchange(m_held, {}))
        if (socket)
            answer(socket, replyText);
}

void AuthServer::answer(QTcpSocket* socket, const QByteArray& body) const {
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " Scripted\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}
