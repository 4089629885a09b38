#pragma once

#include <QProcess>

// gnome-keyring's secret service, unlocked, on the test's own session bus.
class KeyringProcess {
public:
    KeyringProcess() = default;
    ~KeyringProcess();
    KeyringProcess(const KeyringProcess&) = delete;
    KeyringProcess& operator=(const KeyringProcess&) = delete;

    // Both wait until the service has appeared on (or left) the bus.
    bool start();
    bool stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};
