// The editor end to end on Xvfb: `quonk --action capture-area-edit` with a real
// quonk-server, keyring and notification daemon. The screen shows a picture
// whose every pixel tells where it is; the area is selected, marks are drawn
// with real pointer and key events, and the uploaded picture is compared with
// the capture pixel by pixel.
#include "AwaitTask.h"
#include "EditorPictures.h"
#include "KeyringProcess.h"
#include "NotificationDaemon.h"
#include "QuonkKit/QuonkClient.h"
#include "QuonkProgram.h"
#include "ServerProcess.h"
#include "quonk/core/AppInfo.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

class PatternWindow : public QWidget {
public:
    PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {
        m_picture = EditorPictures::pattern(QGuiApplication::primaryScreen()->size());
    }
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QString& commands) {
    QProcess process;
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("xdotool ") + commands});
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(process.exitCode(), 0);
}

QString editorWindow() {
    return run(QStringLiteral("xdotool"),
               {"search", "--onlyvisible", "--name", "^quonk: Edit Capture$"})
        .section(u'\n', 0, 0);
}

QString questionWindow() {
    return run(QStringLiteral("xdotool"),
               {"search", "--onlyvisible", "--name", "^Close without uploading\\?$"})
        .section(u'\n', 0, 0);
}

} // namespace

class tst_EditorOnX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void marksAreUploadedOverTheCapture();
    void escapeUploadsNothing();
    void cleanupTestCase();

private:
    // Runs the action, selects the area and waits for the editor; the canvas's
    // place on the screen, found from the pattern it shows.
    void openEditor();
    QList<HistoryItem> history();
    QImage download(const QString& url);
    QString drag(QPoint from, QPoint to) const;

    ServerProcess server;
    QString apiKey;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
    PatternWindow pattern;
    const QRect area{200, 150, 640, 480};
    QPoint canvas;
};

void tst_EditorOnX11::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    apiKey = server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());
    QVERIFY(keyring.start());
    QVERIFY(daemon.start());
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), apiKey, server.url()));
    pattern.setGeometry(QGuiApplication::primaryScreen()->geometry());
    pattern.showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&pattern));
    quonk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quonk.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), {});
    QVERIFY(quonk.waitForStarted());
    // Running: a second quonk hands its action over.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("in.quonk.Quonk")),
                             20000);
}

QList<HistoryItem> tst_EditorOnX11::history() {
    return awaitTask(AppInfo::makeClient(server.url()).history(apiKey));
}

QImage tst_EditorOnX11::download(const QString& url) {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return {};
    return QImage::fromData(reply->readAll());
}

QString tst_EditorOnX11::drag(QPoint from, QPoint to) const {
    const QPoint a = canvas + from;
    const QPoint b = canvas + to;
    const QPoint middle = (a + b) / 2;
    return QStringLiteral(
               "mousemove %1 %2 sleep 0.1 mousedown 1 sleep 0.1 mousemove %3 %4 sleep 0.1 "
               "mousemove %5 %6 sleep 0.1 mouseup 1 sleep 0.1 ")
        .arg(a.x())
        .arg(a.y())
        .arg(middle.x())
        .arg(middle.y())
        .arg(b.x())
        .arg(b.y());
}

void tst_EditorOnX11::openEditor() {
    // The command a desktop's key binding runs; it hands the action to the running quonk.
    QCOMPARE(QProcess::execute(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"),
                               {"--action", "capture-area-edit"}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(
        !run(QStringLiteral("xdotool"), {"search", "--class", "^quonk-selection$"}).isEmpty(),
        10000);
    QTest::qWait(300);
    // The dragged size includes both end points.
    const QPoint last = area.bottomRight();
    xdotool(QStringLiteral("mousemove %1 %2 sleep 0.1 mousedown 1 sleep 0.1 mousemove %3 %4 "
                           "sleep 0.1 mouseup 1")
                .arg(area.x())
                .arg(area.y())
                .arg(last.x())
                .arg(last.y()));
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = editorWindow()).isEmpty(), 10000);
    xdotool(QStringLiteral("windowactivate --sync ") + window);
    const QStringList geometry =
        run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window}).split(u'\n');
    QRect frame;
    for (const QString& line : geometry) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith("X="))
            frame.moveLeft(value.toInt());
        else if (line.startsWith("Y="))
            frame.moveTop(value.toInt());
        else if (line.startsWith("WIDTH="))
            frame.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            frame.setHeight(value.toInt());
    }
    // At 100 %: the capture's pixels one for one, wherever the window put them.
    std::optional<QPoint> origin;
    const auto shown = [&] {
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
                QImage::Format_RGB32);
        origin = EditorPictures::findShown(screen, pattern.picture().copy(area), area.topLeft(),
                                           frame.center());
        return origin.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
    canvas = *origin;
}

void tst_EditorOnX11::marksAreUploadedOverTheCapture() {
    openEditor();
    if (QTest::currentTestFailed())
        return;
    const EditorPictures::Drawing d;
    const QRect& box = d.box;
    const QPoint &arrowFrom = d.arrowFrom, &arrowTo = d.arrowTo;
    const QPoint& textAt = d.textAt;
    const QRect& pixelated = d.pixelated;
    xdotool(QStringLiteral("key r sleep 0.1 ") + drag(box.topLeft(), box.bottomRight()) +
            QStringLiteral("key a sleep 0.1 ") + drag(arrowFrom, arrowTo) +
            QStringLiteral("key t sleep 0.1 mousemove %1 %2 click 1 sleep 0.2")
                .arg(canvas.x() + textAt.x())
                .arg(canvas.y() + textAt.y()));
    // xdotool types everything after "type".
    xdotool(QStringLiteral("type --delay 30 'Hi quonk'"));
    xdotool(QStringLiteral("keydown Escape sleep 0.15 keyup Escape sleep 0.1 key p sleep 0.1 ") +
            drag(pixelated.topLeft(), pixelated.bottomRight() + QPoint(1, 1)) +
            // Undo takes the pixelated area away, redo brings it back.
            QStringLiteral("key ctrl+z sleep 0.2 key ctrl+shift+z sleep 0.2 key Return"));

    QList<HistoryItem> items;
    QTRY_VERIFY_WITH_TIMEOUT((items = history()).size() == 1, 20000);
    QVERIFY2(items.constFirst().fileName.endsWith(".png"), qPrintable(items.constFirst().fileName));
    QTRY_VERIFY_WITH_TIMEOUT(editorWindow().isEmpty(), 5000);
    const QImage uploaded = download(items.constFirst().url).convertToFormat(QImage::Format_RGB32);
    EditorPictures::compareMarked(uploaded, pattern.picture().copy(area), d);
}

void tst_EditorOnX11::escapeUploadsNothing() {
    const qsizetype before = history().size();
    openEditor();
    if (QTest::currentTestFailed())
        return;
    // With a mark, Escape asks first; Escape again keeps the editor.
    xdotool(QStringLiteral("key r sleep 0.1 ") + drag({50, 50}, {150, 120}) +
            QStringLiteral("keydown Escape sleep 0.15 keyup Escape"));
    QString question;
    QTRY_VERIFY_WITH_TIMEOUT(!(question = questionWindow()).isEmpty(), 5000);
    xdotool(QStringLiteral("windowactivate --sync %1 keydown Escape sleep 0.15 keyup Escape")
                .arg(question));
    QTRY_VERIFY_WITH_TIMEOUT(questionWindow().isEmpty(), 5000);
    const QString editor = editorWindow();
    QVERIFY(!editor.isEmpty());
    // Without marks (the rectangle undone) Escape closes at once.
    xdotool(
        QStringLiteral("windowactivate --sync %1 key ctrl+z sleep 0.2 keydown Escape sleep 0.15 "
                       "keyup Escape")
            .arg(editor));
    QTRY_VERIFY_WITH_TIMEOUT(editorWindow().isEmpty(), 5000);
    QVERIFY(questionWindow().isEmpty());
    QTest::qWait(2000);
    QCOMPARE(history().size(), before);
}

void tst_EditorOnX11::cleanupTestCase() {
    daemon.stop();
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_EditorOnX11)
#include "tst_EditorOnX11.moc"
