// The quonk program on a desktop without a tray host (sway without its bar,
// as GNOME without the AppIndicator extension): the first start says once
// how to reach quonk, and starting quonk again opens the settings window.
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "QuonkProgram.h"
#include "ServerProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

namespace {

const QString howToReach = QStringLiteral(
    "quonk is running | This desktop shows no tray icon. Start quonk again, or run \"quonk "
    "--action settings\", to open its settings.");

bool settingsWindowShown() {
    QProcess tree;
    tree.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    tree.waitForFinished(5000);
    return tree.readAllStandardOutput().contains("\"name\": \"quonk settings\"");
}

} // namespace

class tst_QuonkWithoutTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstStartSaysHowToReachQuonk();
    void startingAgainOpensTheSettings();
    void laterStartsSayNothing();
    void cleanupTestCase();

private:
    void startQuonk();

    ServerProcess server;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
};

void tst_QuonkWithoutTray::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString apiKey =
        server.addUser(QStringLiteral("ned@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());
    QVERIFY(keyring.start());
    QVERIFY(daemon.start());
    // Logged in: nothing else opens the settings window at start.
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ned@example.com"), apiKey, server.url()));
}

void tst_QuonkWithoutTray::startQuonk() {
    quonk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quonk.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), QStringList{});
    QVERIFY(quonk.waitForStarted());
}

void tst_QuonkWithoutTray::firstStartSaysHowToReachQuonk() {
    startQuonk();
    QTRY_VERIFY_WITH_TIMEOUT(daemon.shown().contains(howToReach), 20000);
    QVERIFY(!settingsWindowShown());
}

void tst_QuonkWithoutTray::startingAgainOpensTheSettings() {
    QCOMPARE(QProcess::execute(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), QStringList{}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settingsWindowShown(), 10000);
}

void tst_QuonkWithoutTray::laterStartsSayNothing() {
    QuonkProgram::stop(quonk);
    startQuonk();
    // A notification of this run that comes after start-up's: by then any
    // notice of start-up has arrived too.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("in.quonk.Quonk")),
                             10000);
    QCOMPARE(QProcess::execute(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"),
                               {QStringLiteral("--action"), QStringLiteral("toggle-uploads")}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(
        daemon.shown().contains(
            QStringLiteral("quonk was disabled! | Shortcut keys will no longer be accepted.")),
        10000);
    QCOMPARE(daemon.shown().count(howToReach), 1);
}

void tst_QuonkWithoutTray::cleanupTestCase() {
    daemon.stop();
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_QuonkWithoutTray)
#include "tst_QuonkWithoutTray.moc"
