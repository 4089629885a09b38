#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <optional>

// sway's IPC socket (SWAYSOCK, the i3 protocol): one request per connection,
// and a connection of its own that hears the events subscribed to.
class SwayIpc : public QObject {
    Q_OBJECT
public:
    enum Type : quint32 { subscribe = 2, getOutputs = 3, getConfig = 9 };
    // Events carry this bit in their type.
    static constexpr quint32 eventBit = 0x80000000;
    // Sent when the workspaces change, also after a reload of the config.
    static constexpr quint32 workspaceEvent = eventBit | 0;

    explicit SwayIpc(QString socketPath, QObject* parent = nullptr);

    // SWAYSOCK; empty outside sway.
    static QString socketPath();

    // sway's answer; none when sway cannot be reached or does not answer
    // within a few seconds.
    QCoro::Task<std::optional<QJsonDocument>> request(quint32 type, QByteArray payload = {}) const;
    // From now on event() reports the events named ("workspace").
    void subscribeTo(const QStringList& events);

    // One message: the magic, its length and type, then its JSON payload.
    static QByteArray frame(quint32 type, const QByteArray& payload);
    // Takes the first whole message off `buffer`: its type and payload.
    static std::optional<std::pair<quint32, QByteArray>> take(QByteArray& buffer);

signals:
    void event(quint32 type, const QJsonDocument& body);

private:
    void readEvents();

    QString m_path;
    QLocalSocket m_events;
    QByteArray m_subscription;
    QByteArray m_buffer;
};
