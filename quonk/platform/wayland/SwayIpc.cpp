#include "quonk/platform/wayland/SwayIpc.h"

#include <QCoroLocalSocket>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <chrono>
#include <cstring>

namespace {

constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = sizeof(magic) - 1;
constexpr qsizetype headerSize = magicSize + 8;
// sway answers at once; a stuck compositor must not hold a capture.
constexpr std::chrono::seconds answerTimeout{3};

} // namespace

SwayIpc::SwayIpc(QString socketPath, QObject* parent)
    : QObject(parent), m_path(std::move(socketPath)) {
    connect(&m_events, &QLocalSocket::readyRead, this, &SwayIpc::readEvents);
    connect(&m_events, &QLocalSocket::connected, this, [this] { m_events.write(m_subscription); });
}

QString SwayIpc::socketPath() {
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("SWAYSOCK"));
}

QByteArray SwayIpc::frame(quint32 type, const QByteArray& payload) {
    QByteArray message(magic, magicSize);
    const quint32 length = quint32(payload.size());
    // The protocol's numbers are in the machine's own byte order.
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&type), sizeof type);
    return message + payload;
}

std::optional<std::pair<quint32, QByteArray>> SwayIpc::take(QByteArray& buffer) {
    if (buffer.size() < headerSize)
        return std::nullopt;
    quint32 length = 0;
    quint32 type = 0;
    std::memcpy(&length, buffer.constData() + magicSize, sizeof length);
    std::memcpy(&type, buffer.constData() + magicSize + 4, sizeof type);
    if (buffer.size() < headerSize + qsizetype(length))
        return std::nullopt;
    std::pair<quint32, QByteArray> message{type, buffer.mid(headerSize, length)};
    buffer.remove(0, headerSize + length);
    return message;
}

QCoro::Task<std::optional<QJsonDocument>> SwayIpc::request(quint32 type, QByteArray payload) const {
    if (m_path.isEmpty())
        co_return std::nullopt;
    QLocalSocket socket;
    if (!co_await qCoro(socket).connectToServer(m_path, QIODevice::ReadWrite, answerTimeout))
        co_return std::nullopt;
    socket.write(frame(type, payload));
    QByteArray buffer;
    while (true) {
        if (std::optional<std::pair<quint32, QByteArray>> answer = take(buffer))
            co_return QJsonDocument::fromJson(answer->second);
        if (!co_await qCoro(socket).waitForReadyRead(answerTimeout))
            co_return std::nullopt;
        buffer += socket.readAll();
    }
}

void SwayIpc::subscribeTo(const QStringList& events) {
    if (m_path.isEmpty())
        return;
    m_subscription = frame(subscribe, QJsonDocument(QJsonArray::fromStringList(events)).toJson());
    if (m_events.state() == QLocalSocket::ConnectedState)
        m_events.write(m_subscription);
    else if (m_events.state() == QLocalSocket::UnconnectedState)
        m_events.connectToServer(m_path);
}

void SwayIpc::readEvents() {
    m_buffer += m_events.readAll();
    while (std::optional<std::pair<quint32, QByteArray>> message = take(m_buffer)) {
        // The subscription's own answer has the request's type.
        if (message->first & eventBit)
            emit event(message->first, QJsonDocument::fromJson(message->second));
    }
}
