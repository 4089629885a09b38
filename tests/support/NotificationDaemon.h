#pragma once

#include <QProcess>
#include <QStringList>

// python3-dbusmock's notification daemon on the test's own session bus; it
// records every notification it is asked to show.
class NotificationDaemon {
public:
    NotificationDaemon() = default;
    ~NotificationDaemon();
    NotificationDaemon(const NotificationDaemon&) = delete;
    NotificationDaemon& operator=(const NotificationDaemon&) = delete;

    // Waits until the daemon owns its name on the bus.
    bool start();
    void stop();
    // "title | body" of every notification shown so far, in order.
    QStringList shown() const;

private:
    QProcess m_process;
};
