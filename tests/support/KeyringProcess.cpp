#include "KeyringProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

namespace {

bool serviceUp() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.secrets"));
}

} // namespace

KeyringProcess::~KeyringProcess() {
    if (isRunning()) {
        stop();
    }
}

bool KeyringProcess::start() {
    m_process.start(QStringLiteral("gnome-keyring-daemon"),
                    {"--foreground", "--unlock", "--components=secrets"});
    if (!m_process.waitForStarted()) {
        return false;
    }
    // The keyring's password, read from stdin by --unlock.
    m_process.write("pass");
    m_process.closeWriteChannel();
    return QTest::qWaitFor(serviceUp, 10000);
}

bool KeyringProcess::stop() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
    return QTest::qWaitFor([] { return !serviceUp(); }, 5000);
}
