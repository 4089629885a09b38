// The quonk program on a headless sway: it finds the Wayland session, the
// link of an upload reaches the clipboard from the background, read by
// wl-paste as any other program reads it, other programs start its actions
// by name, and its tray menu shows the keys sway's config binds to them.
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "QuonkProgram.h"
#include "ServerProcess.h"
#include "TrayMenu.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString wlPaste() {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    paste.waitForFinished(5000);
    return QString::fromUtf8(paste.readAllStandardOutput());
}

} // namespace

class tst_QuonkOnSway : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadLinkOnTheClipboard();
    void actionsByName();
    void swayKeyBinding();
    void trayShowsSwaysKeys();
    void clipboardPictureUploaded();
    void cleanupTestCase();

private:
    ServerProcess server;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
    QTemporaryDir dir;
};

void tst_QuonkOnSway::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString apiKey =
        server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());
    QVERIFY(keyring.start());
    QVERIFY(daemon.start());
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), apiKey, server.url()));
}

void tst_QuonkOnSway::uploadLinkOnTheClipboard() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString photo = dir.filePath(QStringLiteral("on-sway.png"));
    QVERIFY(image.save(photo));
    quonk.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), {photo});
    QVERIFY(quonk.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(wlPaste().startsWith(server.url()), 20000);
    const QString log = QString::fromUtf8(quonk.readAllStandardError());
    QVERIFY2(log.contains(QStringLiteral(
                 "Desktop: Wayland, desktop \"sway\"; grim yes, slurp yes, wl-copy yes; "
                 "portals: ScreenCast, Screenshot; screenshots: screen copy in process, grim and "
                 "slurp; clipboard: "
                 "wl-copy")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("screen with the pointer: sway's focused output")),
             qPrintable(log));
}

void tst_QuonkOnSway::actionsByName() {
    QProcess unknown;
    unknown.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"),
                  {QStringLiteral("--action"), QStringLiteral("capture-everything")});
    QVERIFY(unknown.waitForFinished(10000));
    QCOMPARE(unknown.exitCode(), 2);
    QVERIFY(QString::fromUtf8(unknown.readAllStandardError())
                .contains(QStringLiteral("capture-area, capture-window, capture-desktop, "
                                         "upload-file, upload-clipboard, toggle-uploads, "
                                         "capture-area-edit, capture-window-edit, "
                                         "capture-desktop-edit, edit-last-capture, record-area, "
                                         "record-screen, record-window, stop-recording, "
                                         "settings")));

    // Handed to the running quonk, which captures both screens with grim; the
    // hand-over loads none of the toolkit's graphical libraries.
    const QString before = wlPaste();
    QProcess handOver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    handOver.setProcessEnvironment(environment);
    handOver.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"),
                   {QStringLiteral("--action"), QStringLiteral("capture-desktop")});
    QVERIFY(handOver.waitForFinished(10000));
    QCOMPARE(handOver.exitCode(), 0);
    const QByteArray loaded = handOver.readAllStandardError();
    QVERIFY(loaded.contains("libQt6DBus"));
    QVERIFY(!loaded.contains("libQt6Gui"));
    QTRY_VERIFY_WITH_TIMEOUT(wlPaste() != before && wlPaste().startsWith(server.url()), 20000);
    QCOMPARE(quonk.state(), QProcess::Running);
}

void tst_QuonkOnSway::swayKeyBinding() {
    const QString before = wlPaste();
    QProcess wtype;
    wtype.start(QStringLiteral("wtype"), {"-M", "logo", "-M", "alt", "-M", "shift", "-k", "3", "-m",
                                          "shift", "-m", "alt", "-m", "logo"});
    QVERIFY(wtype.waitForFinished(5000));
    QCOMPARE(wtype.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(wlPaste() != before && wlPaste().startsWith(server.url()), 20000);
}

void tst_QuonkOnSway::trayShowsSwaysKeys() {
    TrayMenu tray;
    QVERIFY(tray.find());
    const auto hint = [&tray](const char* item) {
        const MenuNode root = tray.layout();
        const MenuNode* node = root.find(QString::fromUtf8(item));
        return node ? node->shortcut() : QStringList{QStringLiteral("no item")};
    };
    // Only what sway binds, not quonk's own defaults.
    QTRY_COMPARE(hint("Capture Desktop"), QStringList{"Super+Alt+Shift+3"});
    QCOMPARE(hint("Capture Area…"), QStringList());

    // A binding added to the config shows after sway reloads it.
    QFile config(qEnvironmentVariable("QUONK_TEST_SCRATCH") + QStringLiteral("/sway.conf"));
    QVERIFY(config.open(QIODevice::Append));
    config.write("bindsym Ctrl+Shift+a exec quonk --action capture-area\n");
    config.close();
    QCOMPARE(QProcess::execute(QStringLiteral("swaymsg"), {QStringLiteral("reload")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(hint("Capture Area…"), QStringList{"Control+Shift+A"}, 10000);
}

void tst_QuonkOnSway::clipboardPictureUploaded() {
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("image/png")});
    copy.write(png);
    copy.closeWriteChannel();
    QVERIFY(copy.waitForFinished(5000));
    QCOMPARE(QProcess::execute(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"),
                               {QStringLiteral("--action"), QStringLiteral("upload-clipboard")}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(wlPaste().startsWith(server.url()), 20000);
}

void tst_QuonkOnSway::cleanupTestCase() {
    daemon.stop();
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_QuonkOnSway)
#include "tst_QuonkOnSway.moc"
