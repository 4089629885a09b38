// The quonk program end to end on Xvfb: a real quonk-server, gnome-keyring
// holding the login, a notification daemon, and the X clipboard read by xclip.
// `quonk FILE` uploads the file; a second `quonk FILE` hands it to the first.
#include "AwaitTask.h"
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "QuonkKit/QuonkClient.h"
#include "QuonkProgram.h"
#include "ServerProcess.h"
#include "quonk/core/AppInfo.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Blocking is fine here: the links come from the quonk process, so this one has no selection to
// serve.
QString clipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace

class tst_QuonkApp : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these in the order they are declared, and the order matters:
    // fileArgumentIsUploaded() starts the quonk that the next two need running, and its link and
    // history entry are the starting point of secondProcessHandsItsFilesOver().
    void initTestCase();
    void fileArgumentIsUploaded();
    void secondProcessHandsItsFilesOver();
    void startingAgainShowsTheSettings();
    void cleanupTestCase();

private:
    QString makePicture(const QString& name, QColor colour);
    QStringList historyNames();

    ServerProcess server;
    QString apiKey;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
    QTemporaryDir dir;
};

// The keyring has to run before storeLogin() can put the key into it, and the login has to be
// there before the first quonk starts.
void tst_QuonkApp::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    apiKey = server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());

    QVERIFY(keyring.start());
    QVERIFY(daemon.start());

    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), apiKey, server.url()));
}

QString tst_QuonkApp::makePicture(const QString& name, QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Asks the server through a client of the test's own, so the answer doesn't depend on what quonk
// believes it sent. The newest upload comes first.
QStringList tst_QuonkApp::historyNames() {
    QStringList names;
    const auto items = awaitTask(AppInfo::makeClient(server.url()).history(apiKey));
    for (const HistoryItem& item : items)
        names << item.fileName;
    return names;
}

void tst_QuonkApp::fileArgumentIsUploaded() {
    const QString photo = makePicture(QStringLiteral("first.png"), Qt::red);
    quonk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quonk.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), {photo});
    QVERIFY(quonk.waitForStarted());
    // The server picks the rest of the link, so only its start can be checked. Once the link is on
    // the clipboard the upload is done, and the history can be read without polling.
    QTRY_VERIFY_WITH_TIMEOUT(clipboardText().startsWith(server.url()), 20000);
    QCOMPARE(historyNames(), QStringList{"first.png"});
    // The mock daemon's entries are compared as title and body joined by " | ".
    QTRY_VERIFY(daemon.shown().contains("quonk complete! | " + clipboardText()));
}

void tst_QuonkApp::secondProcessHandsItsFilesOver() {
    // The first link begins with the server's address too. Without this copy the wait below would
    // be satisfied at once by the old link.
    const QString before = clipboardText();
    const QString photo = makePicture(QStringLiteral("second.png"), Qt::blue);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // A relative path, resolved in the second process's own folder.
    second.setWorkingDirectory(dir.path());
    second.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), {"second.png"});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The first quonk has to outlive the handover, since it is the one that uploads.
    QCOMPARE(quonk.state(), QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(clipboardText() != before && clipboardText().startsWith(server.url()),
                             20000);
    // Exactly two entries: the file was sent by one of the processes, not by both.
    QCOMPARE(historyNames(), QStringList({"second.png", "first.png"}));
}

// Mapped windows of the class quonk: the docked icon, and the settings window once shown.
static int quonkWindows() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "quonk"});
    search.waitForFinished(5000);
    // xdotool prints one window id per line, so the newlines give the number of windows; no match
    // gives 0.
    return int(search.readAllStandardOutput().count('\n'));
}

void tst_QuonkApp::startingAgainShowsTheSettings() {
    // Counted first because the docked icon may match as well. With 1 window before, the wait
    // needs at least 2.
    const int before = quonkWindows();
    // execute() returns when the new process ends, so a 0 here also shows that it didn't stay
    // running beside the first.
    QCOMPARE(QProcess::execute(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(quonkWindows() > before, 10000);
    QCOMPARE(quonk.state(), QProcess::Running);
}

void tst_QuonkApp::cleanupTestCase() {
    daemon.stop();
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_QuonkApp)
#include "tst_QuonkApp.moc"
