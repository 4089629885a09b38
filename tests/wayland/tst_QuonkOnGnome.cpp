// The quonk program on a headless GNOME Shell with two monitors: a desktop
// capture goes through the real Screenshot portal (the screenshot permission
// seeded in the permission store, as if the user had allowed it once) to a
// real server, and the portal's picture file is gone afterwards. GNOME has no
// data-control protocol and the headless seat no keyboard for wl-copy's focus
// trick: the notification says the link is not on the clipboard and offers
// to copy it.
#include "../shell/QuonkProgram.h"
#include "KeyringProcess.h"
#include "ServerProcess.h"

#include "QuonkKit/HistoryItem.h"
#include "QuonkKit/QuonkClient.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/DesktopMode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(DesktopMode)

namespace {

// Every file under /tmp (private to this session, home included) but the
// server's and the session's runtime folders, which change on their own.
QSet<QString> filesInTmp(const QStringList& skipped) {
    QSet<QString> files;
    QDirIterator it(QStringLiteral("/tmp"), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (std::none_of(skipped.cbegin(), skipped.cend(),
                         [&file](const QString& folder) { return file.startsWith(folder); }))
            files.insert(file);
    }
    return files;
}

bool isPicture(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && !QImage::fromData(file.read(1 << 24)).isNull();
}

QImage download(const QString& url) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sf"), url});
    curl.waitForFinished(10000);
    return QImage::fromData(curl.readAllStandardOutput());
}

} // namespace

class tst_QuonkOnGnome : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void desktopThroughThePortal_data();
    void desktopThroughThePortal();
    void cleanup();
    void cleanupTestCase();

private:
    QList<HistoryItem> history();

    ServerProcess server;
    KeyringProcess keyring;
    QString apiKey;
    QProcess quonk;
    QProcess notifications;
};

void tst_QuonkOnGnome::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    apiKey = server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());
    QVERIFY(keyring.start());
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), apiKey, server.url()));
    const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
    QDBusMessage allow = QDBusMessage::createMethodCall(
        store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), store,
        QStringLiteral("SetPermission"));
    allow << QStringLiteral("screenshot") << true << QStringLiteral("screenshot") << QString()
          << QStringList{QStringLiteral("yes")};
    const QDBusMessage reply = QDBusConnection::sessionBus().call(allow);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    notifications.start(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"),
         QStringLiteral("interface='org.freedesktop.Notifications',member='Notify'")});
    QVERIFY(notifications.waitForStarted());
    // Where a user's screenshots would go.
    QVERIFY(QDir::home().mkpath(QStringLiteral("Pictures")));
}

QList<HistoryItem> tst_QuonkOnGnome::history() {
    return awaitTask(AppInfo::makeClient(server.url()).history(apiKey));
}

void tst_QuonkOnGnome::desktopThroughThePortal_data() {
    QTest::addColumn<DesktopMode>("mode");
    QTest::addColumn<QSize>("size");
    // Monitors of 1280x800 and 1024x768 side by side.
    QTest::newRow("primary, cut from the full shot") << DesktopMode::main << QSize(1280, 800);
    QTest::newRow("all monitors") << DesktopMode::all << QSize(2304, 800);
}

void tst_QuonkOnGnome::desktopThroughThePortal() {
    QFETCH(DesktopMode, mode);
    QFETCH(QSize, size);
    Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(mode));
    const qsizetype before = history().size();
    const QStringList skipped{server.dataDir(), qEnvironmentVariable("XDG_RUNTIME_DIR"),
                              QDir::home().filePath(QStringLiteral(".cache"))};
    const QSet<QString> files = filesInTmp(skipped);

    quonk.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"),
                {QStringLiteral("--action"), QStringLiteral("capture-desktop")});
    QVERIFY(quonk.waitForStarted());
    const bool uploaded = QTest::qWaitFor([&] { return history().size() > before; }, 30000);
    const QString log = QString::fromUtf8(quonk.readAllStandardError());
    if (!uploaded)
        qWarning("quonk's log:\n%s", qPrintable(log));
    QVERIFY(uploaded);
    QVERIFY2(log.contains(QStringLiteral("desktop \"GNOME\"")) &&
                 log.contains(QStringLiteral("screenshots: the Screenshot portal")),
             qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("GlobalShortcuts")), qPrintable(log));
    const QImage picture = download(history().constFirst().url);
    QCOMPARE(picture.size(), size);
    // Not the black picture of a capture through XWayland.
    const QImage small = picture.scaled(64, 32);
    bool drawn = false;
    for (int y = 0; y < small.height() && !drawn; ++y)
        for (int x = 0; x < small.width() && !drawn; ++x)
            drawn = qGray(small.pixel(x, y)) > 16;
    QVERIFY(drawn);

    QByteArray notified;
    QTRY_VERIFY_WITH_TIMEOUT((notified += notifications.readAll())
                                 .contains("did not let quonk put the link on the clipboard"),
                             10000);
    QTRY_VERIFY((notified += notifications.readAll()).contains("\"Copy link\""));

    for (const QString& file : filesInTmp(skipped) - files)
        QVERIFY2(!isPicture(file), qPrintable(file + QStringLiteral(" is left behind")));
    QVERIFY(QDir(QDir::home().filePath(QStringLiteral("Pictures"))).isEmpty());
}

void tst_QuonkOnGnome::cleanup() {
    QuonkProgram::stop(quonk);
}

void tst_QuonkOnGnome::cleanupTestCase() {
    QuonkProgram::stop(notifications);
}

QTEST_MAIN(tst_QuonkOnGnome)
#include "tst_QuonkOnGnome.moc"
