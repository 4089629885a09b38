// A small org.kde.StatusNotifierWatcher with a host, as a desktop panel runs:
// tray icons see an SNI host and register their items here instead of docking
// by XEmbed. Prints "ready" once it owns its name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <cstdio>

// Keeps a list of tray items in m_items, each stored as a service name joined to an object path,
// while m_owners watches those services so that an item goes away when its process leaves the bus.
// The QDBusContext base lets a slot look at the D-Bus message that called it, which a registration
// by path needs.
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    StatusNotifierWatcher() {
        m_owners.setConnection(QDBusConnection::sessionBus());
        m_owners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        // The slash after the name keeps ":1.5" from also dropping the items of ":1.50". filter()
        // returns a list of its own, so removing from m_items inside the loop does not disturb the
        // iteration.
        connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& service) {
                    for (const QString& item : m_items.filter(service + u'/')) {
                        m_items.removeAll(item);
                        emit StatusNotifierItemUnregistered(item);
                    }
                    m_owners.removeWatchedService(service);
                });
    }
    QStringList items() const { return m_items; }
    // Fixed at true, so an item finds a host without waiting for a RegisterStatusNotifierHost
    // call.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // An item gives its service name, or only its object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        QString service = serviceOrPath;
        QString path = QStringLiteral("/StatusNotifierItem");
        // A bare path "/tray" sent by connection ":1.42" is stored as ":1.42/tray"; a name
        // "org.app.Tray" is stored as "org.app.Tray/StatusNotifierItem".
        if (serviceOrPath.startsWith(u'/')) {
            service = message().service();
            path = serviceOrPath;
        }
        const QString item = service + path;
        // Registering the same item again adds no second entry and emits no second signal.
        if (m_items.contains(item))
            return;
        m_items.append(item);
        m_owners.addWatchedService(service);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
    QDBusServiceWatcher m_owners;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    StatusNotifierWatcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is claimed, so a client that reacts to the name
    // appearing finds the object in place.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllContents) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher\n");
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a parent process waiting for "ready"
    // could wait as long as the event loop runs.
    std::fflush(stdout);
    return app.exec();
}

#include "StatusNotifierWatcher.moc"
