// The editor end to end on a headless sway: `quonk --action capture-area-edit`
// with a real quonk-server, keyring and notification daemon, a scripted slurp
// choosing the area, grim reading the screen. The marks are drawn with a
// virtual mouse that sway handles as any mouse and with wtype's keys; the
// uploaded picture is compared with the capture pixel by pixel. Run at scale 1
// and at scale 2, where the editor must show and write device pixels.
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
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace EditorPictures;

namespace {

// The pattern in device pixels, however the output is scaled.
class PatternWindow : public QWidget {
public:
    PatternWindow() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        m_picture = pattern(screen->size() * screen->devicePixelRatio());
        m_picture.setDevicePixelRatio(screen->devicePixelRatio());
        setWindowTitle(QStringLiteral("pattern"));
    }
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

QImage screenshot() {
    QProcess grim;
    grim.start(QStringLiteral("grim"), {"-t", "ppm", "-"});
    grim.waitForFinished(10000);
    return QImage::fromData(grim.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

void findWindow(const QJsonObject& node, const QString& title, QRect& found) {
    if (node.value(QLatin1String("name")).toString() == title &&
        node.value(QLatin1String("visible")).toBool()) {
        const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
        found =
            QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                  rect.value(QLatin1String("width")).toInt(),
                  rect.value(QLatin1String("height")).toInt());
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            findWindow(child.toObject(), title, found);
}

// Where sway shows a visible window of that title, in logical pixels; null if nowhere.
QRect windowRect(const QString& title) {
    QProcess tree;
    tree.start(QStringLiteral("swaymsg"), {"-t", "get_tree"});
    tree.waitForFinished(5000);
    QRect found;
    findWindow(QJsonDocument::fromJson(tree.readAllStandardOutput()).object(), title, found);
    return found;
}

const QString editorTitle = QStringLiteral("quonk: Edit Capture");
const QString questionTitle = QStringLiteral("Close without uploading?");

void wtype(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("wtype"), arguments);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    QTest::qWait(150);
}

void key(const char* name) {
    wtype({QStringLiteral("-k"), QString::fromLatin1(name)});
}

void ctrlKey(const char* name, bool shift = false) {
    QStringList arguments{"-M", "ctrl"};
    if (shift)
        arguments << "-M"
                  << "shift";
    arguments << "-k" << QString::fromLatin1(name);
    if (shift)
        arguments << "-m"
                  << "shift";
    arguments << "-m"
              << "ctrl";
    wtype(arguments);
}

} // namespace

class tst_EditorOnSway : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void marksAreUploadedOverTheCroppedCapture();
    void escapeUploadsNothing();
    void cleanupTestCase();

private:
    // Runs the action and waits for the editor, alone on the desktop; `canvas`
    // is then the capture's place on the screen, in device pixels.
    void openEditor();
    // Where the editor shows `shown`, the part of the capture at `offset`.
    std::optional<QPoint> shownAt(const QImage& shown, QPoint offset);
    void point(const char* command, QPoint devicePixel = {});
    void drag(QPoint from, QPoint to);
    void click(QPoint at);
    // Headless sway draws the pointer into the screen grim reads: it waits in
    // a corner, out of every picture compared.
    void park();
    QList<HistoryItem> history();
    QImage download(const QString& url);

    ServerProcess server;
    QString apiKey;
    KeyringProcess keyring;
    NotificationDaemon daemon;
    QProcess quonk;
    QProcess mouse;
    QProcess keyboard;
    QTemporaryDir tools;
    PatternWindow pattern;
    qreal scale = 1;
    // In device pixels; its corners are whole logical pixels at scale 1 and 2.
    const QRect area{200, 150, 640, 480};
    QImage capture;
    QPoint canvas;
    QRect parked;
};

void tst_EditorOnSway::initTestCase() {
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    apiKey = server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QVERIFY(!apiKey.isEmpty());
    QVERIFY(keyring.start());
    QVERIFY(daemon.start());
    QVERIFY(QuonkProgram::storeLogin(QStringLiteral("ann@example.com"), apiKey, server.url()));
    const QScreen* screen = QGuiApplication::primaryScreen();
    scale = screen->devicePixelRatio();
    QCOMPARE(scale, qreal(qEnvironmentVariableIntValue("QUONK_EDITOR_SCALE")));
    capture = pattern.picture().copy(area);
    const QSize pixels = screen->size() * scale;
    parked = QRect(0, pixels.height() - 64, 64, 64);
    capture.setDevicePixelRatio(1);

    // The area as slurp prints it: logical pixels.
    QFile slurp(tools.filePath(QStringLiteral("slurp")));
    QVERIFY(slurp.open(QIODevice::WriteOnly));
    slurp.write(QStringLiteral("#!/bin/sh\necho '%1,%2 %3x%4'\n")
                    .arg(area.x() / scale)
                    .arg(area.y() / scale)
                    .arg(area.width() / scale)
                    .arg(area.height() / scale)
                    .toUtf8());
    slurp.close();
    slurp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QRect layout = screen->virtualGeometry();
    mouse.start(QStringLiteral(QUONK_BINARY_DIR "/tests/support/virtual-pointer"),
                {QString::number(layout.width()), QString::number(layout.height())});
    QVERIFY(mouse.waitForReadyRead(5000));
    QCOMPARE(mouse.readLine().trimmed(), QByteArray("ready"));
    park();
    // A keyboard for as long as the test runs: a client gets no keys from one
    // that comes with the keys, as each wtype's does, before it has bound it.
    keyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("3600000")});
    QVERIFY(keyboard.waitForStarted());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       tools.path() + u':' + environment.value(QStringLiteral("PATH")));
    quonk.setProcessEnvironment(environment);
    quonk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quonk.start(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"), {});
    QVERIFY(quonk.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("in.quonk.Quonk")),
                             20000);
}

void tst_EditorOnSway::point(const char* command, QPoint devicePixel) {
    const QPoint logical = devicePixel / scale;
    mouse.write(QStringLiteral("%1 %2 %3\n")
                    .arg(QLatin1String(command))
                    .arg(logical.x())
                    .arg(logical.y())
                    .toLatin1());
    QVERIFY(mouse.waitForReadyRead(5000));
    QCOMPARE(mouse.readLine().trimmed(), QByteArray("ok"));
    QTest::qWait(60);
}

void tst_EditorOnSway::drag(QPoint from, QPoint to) {
    point("move", canvas + from);
    point("press");
    point("move", canvas + (from + to) / 2);
    point("move", canvas + to);
    point("release");
    park();
}

void tst_EditorOnSway::click(QPoint at) {
    point("move", canvas + at);
    point("press");
    point("release");
    park();
}

void tst_EditorOnSway::park() {
    point("move", parked.topLeft());
}

QList<HistoryItem> tst_EditorOnSway::history() {
    return awaitTask(AppInfo::makeClient(server.url()).history(apiKey));
}

QImage tst_EditorOnSway::download(const QString& url) {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return {};
    return QImage::fromData(reply->readAll());
}

std::optional<QPoint> tst_EditorOnSway::shownAt(const QImage& shown, QPoint offset) {
    const QRect editor = windowRect(editorTitle);
    if (editor.isNull())
        return std::nullopt;
    const QPoint probe = (QPointF(editor.center()) * scale).toPoint();
    return findShown(screenshot(), shown, area.topLeft() + offset, probe);
}

void tst_EditorOnSway::openEditor() {
    pattern.show();
    // The area to capture shows the pattern, one for one.
    QTRY_COMPARE_WITH_TIMEOUT(screenshot().copy(area), capture, 10000);
    // The command a desktop's key binding runs; it hands the action to the running quonk.
    QCOMPARE(QProcess::execute(QStringLiteral(QUONK_BINARY_DIR "/quonk/quonk"),
                               {"--action", "capture-area-edit"}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(!windowRect(editorTitle).isNull(), 15000);
    // The editor then has the desktop to itself, and the keyboard.
    pattern.hide();
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    QTRY_COMPARE_WITH_TIMEOUT(windowRect(editorTitle), desktop, 10000);
    std::optional<QPoint> origin;
    // At 100 %: the capture's device pixels one for one.
    QTRY_VERIFY_WITH_TIMEOUT((origin = shownAt(capture, {})).has_value(), 10000);
    canvas = *origin;
}

void tst_EditorOnSway::marksAreUploadedOverTheCroppedCapture() {
    openEditor();
    if (QTest::currentTestFailed())
        return;

    // Crop first: what follows is drawn on the cropped picture, where it then shows.
    const QRect crop(QPoint(10, 10), QPoint(619, 469));
    wtype({QStringLiteral("c")});
    drag(crop.topLeft(), crop.bottomRight() + QPoint(1, 1));
    const QImage cropped = capture.copy(crop);
    std::optional<QPoint> origin;
    QTRY_VERIFY_WITH_TIMEOUT((origin = shownAt(cropped, crop.topLeft())).has_value(), 10000);
    canvas = *origin;

    const Drawing d = Drawing().translated(-crop.topLeft());
    wtype({QStringLiteral("r")});
    drag(d.box.topLeft(), d.box.bottomRight());
    wtype({QStringLiteral("a")});
    drag(d.arrowFrom, d.arrowTo);
    wtype({QStringLiteral("p")});
    drag(d.pixelated.topLeft(), d.pixelated.bottomRight() + QPoint(1, 1));
    // Undo shows the capture there again, redo the block means.
    const auto shownArea = [&] { return screenshot().copy(QRect(canvas, cropped.size())); };
    QTRY_COMPARE_WITH_TIMEOUT(offMeans(shownArea(), cropped, d.pixelated), 0, 5000);
    ctrlKey("z");
    QTRY_COMPARE_WITH_TIMEOUT(shownArea().copy(d.pixelated), cropped.copy(d.pixelated), 5000);
    ctrlKey("z", true);
    QTRY_COMPARE_WITH_TIMEOUT(offMeans(shownArea(), cropped, d.pixelated), 0, 5000);

    // Ctrl+Enter while typing uploads, the text included.
    wtype({QStringLiteral("t")});
    click(d.textAt);
    wtype({QStringLiteral("Hi quonk")});
    ctrlKey("Return");

    QList<HistoryItem> items;
    QTRY_VERIFY_WITH_TIMEOUT((items = history()).size() == 1, 20000);
    QVERIFY2(items.constFirst().fileName.endsWith(".png"), qPrintable(items.constFirst().fileName));
    QTRY_VERIFY_WITH_TIMEOUT(windowRect(editorTitle).isNull(), 5000);
    const QImage uploaded = download(items.constFirst().url).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(uploaded.size(), crop.size());
    compareMarked(uploaded, cropped, d);
}

void tst_EditorOnSway::escapeUploadsNothing() {
    const qsizetype before = history().size();
    openEditor();
    if (QTest::currentTestFailed())
        return;
    // With a mark, Escape asks first; Escape again keeps the editor.
    wtype({QStringLiteral("r")});
    drag({50, 50}, {150, 120});
    key("Escape");
    QTRY_VERIFY_WITH_TIMEOUT(!windowRect(questionTitle).isNull(), 5000);
    key("Escape");
    QTRY_VERIFY_WITH_TIMEOUT(windowRect(questionTitle).isNull(), 5000);
    QVERIFY(!windowRect(editorTitle).isNull());
    // Without marks (the rectangle undone) Escape closes at once.
    ctrlKey("z");
    key("Escape");
    QTRY_VERIFY_WITH_TIMEOUT(windowRect(editorTitle).isNull(), 5000);
    QVERIFY(windowRect(questionTitle).isNull());
    QTest::qWait(2000);
    QCOMPARE(history().size(), before);
}

void tst_EditorOnSway::cleanupTestCase() {
    mouse.closeWriteChannel();
    mouse.waitForFinished(2000);
    keyboard.kill();
    keyboard.waitForFinished(2000);
    daemon.stop();
    QuonkProgram::stop(quonk);
}

QTEST_MAIN(tst_EditorOnSway)
#include "tst_EditorOnSway.moc"
