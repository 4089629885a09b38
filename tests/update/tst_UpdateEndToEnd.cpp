// The whole self-update with real parts: a bundle of build 41 runs the stand-in
// program, the reference server publishes a build 42 signed by quonk-sign, a
// notification daemon on the test's bus records what the user would see.
#include "NotificationDaemon.h"
#include "ServerProcess.h"
#include "UpdateFixture.h"
#include "quonk/core/BundleInfo.h"
#include "quonk/core/Prefs.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

const QString program = QStringLiteral(QUONK_BINARY_DIR "/tests/update/updatable_app");
// An unopened file reads as empty, so a file that doesn't exist yet counts as no content. The
// polling below relies on this: it asks for the event file before the program has written its
// first line.
QByteArray readFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Each recorded event ends in a newline, so a plain split would add an empty last part: "a\nb\n"
// would give three entries. Skipping empty parts gives two, which lets the tests count events by
// size.
QStringList lines(const QString& path) {
    return QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_UpdateEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void updatesRestartsAndAnnouncesOnce();
    void readOnlyFolderNeverDownloads();
    void cleanupTestCase();

private:
    // Outlives the other members, which are destroyed in reverse order. It holds the key, the
    // published archive and the first test's bundle and event file.
    QTemporaryDir work;
    QString publicKey;
    ServerProcess server;
    NotificationDaemon daemon;
};

void tst_UpdateEndToEnd::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    publicKey = UpdateFixture::keygen(work.filePath("release.key"));
    QVERIFY(!publicKey.isEmpty());

    const QString stage = work.filePath("stage");
    const QString zip = work.filePath("quonk-mac.zip");
    // Build 42 packs the very same executable as the installed build 41, so the two differ in
    // their bundles' build number and not in program code. "started 42" therefore shows that the
    // replaced bundle is the one running.
    QVERIFY(UpdateFixture::writeZip(zip, UpdateFixture::bundle("42", readFile(program))));
    QVERIFY(UpdateFixture::sign(work.filePath("release.key"), zip));
    QVERIFY2(server.admin({"release", "publish", "42", zip, zip + ".sig"}),
             qPrintable(server.log()));

    // The first test's program inherits this process's environment and so reads these same
    // preferences. They must be set before it starts.
    Prefs::set(Prefs::Key::apiURL, server.url());
    Prefs::set(Prefs::Key::webURL, server.url());

    QVERIFY(daemon.start());
}

// Four events are expected in order: build 41 starts, the offer appears, build 41 quits, build 42
// starts. The first two and the third come from one process, the last from its successor.
void tst_UpdateEndToEnd::updatesRestartsAndAnnouncesOnce() {
    // Blanks, quotes and a dollar sign reach the restart unchanged.
    const QString folder = work.filePath(R"(Apps "quoted" $HOME)");
    const QString bundle = folder + "/quonk.app";
    QVERIFY(UpdateFixture::writeFiles(folder, UpdateFixture::bundle("41", readFile(program))));
    const QString events = work.filePath("events");

    QProcess old;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The restarted build inherits both variables, which is how its own start line ends up in the
    // same event file.
    env.insert("QUONK_TEST_EVENTS", events);
    env.insert("QUONK_TEST_UPDATE_KEY", publicKey);
    old.setProcessEnvironment(env);
    // A file, not a pipe: the new process inherits it and outlives the old one.
    const QString output = work.filePath("app.log");
    old.setStandardOutputFile(output);
    old.setStandardErrorFile(output, QIODevice::Append);
    old.start(bundle + "/bin/quonk", {"--check"});
    QVERIFY(old.waitForStarted());
    // Has to be read while the process runs: QProcess reports 0 as the id once it has finished.
    const qint64 oldPid = old.processId();

    QTRY_VERIFY_WITH_TIMEOUT(old.state() == QProcess::NotRunning, 60000);
    QCOMPARE(old.exitStatus(), QProcess::NormalExit);
    // Its output says why it failed, a sanitizer's report included.
    QVERIFY2(old.exitCode() == 0, readFile(output).constData());
    // The fourth line is written by the new process, which this QProcess doesn't track, so the
    // file is polled. Reaching exactly four also makes the indexes 0 to 3 below valid.
    QTRY_VERIFY2_WITH_TIMEOUT(lines(events).size() == 4, readFile(output).constData(), 30000);
    const QStringList happened = lines(events);
    // Fields are counted from 0: in "started 42 1234", field 2 is the id 1234.
    const qint64 newPid = happened[3].section(' ', 2).toLongLong();
    // The start line is recorded before the updater's start() runs, so seeing it doesn't mean the
    // announcement has been made. That needs a wait of its own.
    QTRY_VERIFY2_WITH_TIMEOUT(
        daemon.shown().contains("quonk was updated! | You're now running build 42."),
        readFile(output).constData(), 30000);

    QCOMPARE(happened[0], QString("started 41 %1").arg(oldPid));
    QVERIFY2(happened[1].startsWith("alert A new version of quonk is available | Build 42 is "
                                    "ready (you have build 41)."),
             qPrintable(happened[1]));
    // This line is written after the event loop returns, so it proves an orderly quit. Its place
    // before "started 42" shows that the old build was done before the new one began.
    QCOMPARE(happened[2], QString("quit %1").arg(oldPid));
    QVERIFY2(happened[3].startsWith("started 42 "), qPrintable(happened[3]));
    QVERIFY(newPid != oldPid);

    // Comparing the whole list catches a repeated announcement as well as a missing one.
    QCOMPARE(daemon.shown(),
             QStringList({"Downloading update... | quonk will restart when it's done.",
                          "quonk was updated! | You're now running build 42."}));
    QCOMPARE(BundleInfo::read(bundle)->build, 42);
    // Hidden entries are included so that a leftover work directory with a dotted name would show
    // up too.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"quonk.app"});
    // Installing stores the offered build here, 42 in this case. Zero means that the new build has
    // cleared it after announcing, so a later start stays silent.
    QCOMPARE(Prefs::integer(Prefs::Key::updatedToBuild), 0);
}

void tst_UpdateEndToEnd::readOnlyFolderNeverDownloads() {
    // Root may write anywhere: the program then runs as nobody.
    const bool asNobody = geteuid() == 0;
    QTemporaryDir base;
    // QTemporaryDir creates its folder with mode 0700. This makes it 0705, so that a user other
    // than the owner can get through to the bundle.
    QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    const QString home = base.filePath("home");
    const QString folder = base.filePath("ro");
    QVERIFY(QDir().mkpath(home + "/run"));
    QVERIFY(UpdateFixture::writeFiles(folder, UpdateFixture::bundle("41", readFile(program))));
    const QString events = base.filePath("events");

    const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
    // Redirected for the two writes below only, so that the addresses land in the home the program
    // is later started with.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    Prefs::set(Prefs::Key::apiURL, server.url());
    Prefs::set(Prefs::Key::webURL, server.url());
    qputenv("XDG_CONFIG_HOME", ownConfig);
    // Runs after everything under the base has been written, since files created later would
    // belong to root. The base itself is included because the program creates its event file
    // there.
    if (asNobody)
        QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", base.path()}), 0);
    // The XDG runtime directory must belong to its user with mode 0700; Qt complains about any
    // other mode.
    QVERIFY(QFile::setPermissions(home + "/run",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Mode 0505: even the owner can't add, rename or remove entries here, which is what replacing
    // the bundle would take. It can only be set once the bundle has been written.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther));
    const auto before = UpdateFixture::snapshot(folder);
    // The first test did download the archive from this same server, so only what is logged from
    // here on may be judged.
    const qsizetype logBefore = server.log().size();

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("QUONK_TEST_EVENTS", events);
    env.insert("QUONK_TEST_UPDATE_KEY", publicKey);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString executable = folder + "/quonk.app/bin/quonk";
    // setpriv replaces itself with the program it starts, so the process id stays the same and
    // kill() below reaches the program itself.
    if (asNobody)
        app.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", executable,
                              "--check"});
    else
        app.start(executable, {"--check"});
    QVERIFY(app.waitForStarted());

    // Waiting for at least two lets a surplus event end the wait, and the exact count below then
    // reports it.
    QTRY_VERIFY_WITH_TIMEOUT(lines(events).size() >= 2, 30000);
    // The program would otherwise keep running its event loop. Being killed, it never gets to
    // record a quit line, so the count stays at two.
    app.kill();
    app.waitForFinished();
    const QStringList happened = lines(events);
    QCOMPARE(happened.size(), 2);
    // No offer: the check says at once why this copy cannot update itself.
    QCOMPARE(happened[1], "alert quonk can't update itself | You can't change the folder " +
                              folder +
                              ", so quonk can't replace itself there. Move quonk.app to "
                              "a folder of your own, such as ~/Applications, or "
                              "download the new version from " +
                              server.url() + "/dl/quonk-mac.zip.");
    QCOMPARE(UpdateFixture::snapshot(folder), before);
    // The access log arrives through a pipe, a little after each reply: once
    // this test's own request is logged, every earlier one is too.
    QNetworkAccessManager network;
    // Only the log entry matters, not the answer. The reply must stay alive during the wait,
    // because deleting it would abort the request.
    std::unique_ptr<QNetworkReply> marker(
        network.get(QNetworkRequest(QUrl(server.url() + "/dl/marker"))));
    QTRY_VERIFY(server.log().mid(logBefore).contains("GET /dl/marker"));
    const QString requests = server.log().mid(logBefore);
    // The shared prefix covers the version file, the archive and its signature, so even asking
    // which build is offered fails the test.
    QVERIFY2(!requests.contains("quonk-mac"), qPrintable(requests));
    // Without write permission on the folder, its owner couldn't delete the bundle inside when the
    // temporary directory is removed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_UpdateEndToEnd::cleanupTestCase() {
    // The restarted program is no child of this test: it is ended by its id,
    // also when a check above failed.
    for (const QString& line : lines(work.filePath("events"))) {
        // Build 41 is left out, as it is a child of this test and its id may no longer be its own.
        // The second test keeps its events elsewhere and kills its program itself.
        if (line.startsWith("started 42 "))
            ::kill(pid_t(line.section(' ', 2).toLongLong()), SIGTERM);
    }
    daemon.stop();
}

QTEST_GUILESS_MAIN(tst_UpdateEndToEnd)
#include "tst_UpdateEndToEnd.moc"
