// The editor end to end on Xvfb: `quonk --action capture-area-edit` with a real
// quonk-server, keyring and notification daemon. The screen shows a picture
// whose every pixel tells where it is; the area is selected, marks are drawn
// with real pointer and key events, and the uploaded picture is compared with
// the capture pixel by pixel.
#include "AwaitTask.h"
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

// Red and green say x and y, blue their high bits: one pixel gives its place.
QRgb patternAt(int x, int y) {
    return qRgb(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4));
}

QPoint placeOf(QRgb pixel) {
    return {qRed(pixel) | ((qBlue(pixel) & 15) << 8), qGreen(pixel) | ((qBlue(pixel) >> 4) << 8)};
}

class PatternWindow : public QWidget {
public:
    PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {
        const QSize size = QGuiApplication::primaryScreen()->size();
        m_picture = QImage(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                m_picture.setPixel(x, y, patternAt(x, y));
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

// The mean of a block of the pattern, as the filter works it out.
QRgb blockMean(const QImage& picture, QRect block) {
    double r = 0, g = 0, b = 0;
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const double n = double(block.width()) * block.height();
    return qRgb(qRound(r / n), qRound(g / n), qRound(b / n));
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
    QPoint origin;
    const auto shown = [&] {
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
                QImage::Format_RGB32);
        const QPoint centre = frame.center();
        origin = centre - (placeOf(screen.pixel(centre)) - area.topLeft());
        return screen.copy(QRect(origin, area.size())) == pattern.picture().copy(area);
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
    canvas = origin;
}

void tst_EditorOnX11::marksAreUploadedOverTheCapture() {
    openEditor();
    if (QTest::currentTestFailed())
        return;
    const QRect box(QPoint(20, 20), QPoint(120, 90));
    const QPoint arrowFrom(150, 230), arrowTo(300, 130);
    const QPoint textAt(360, 40);
    const QRect pixelated(QPoint(400, 260), QPoint(519, 379));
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
    const QImage capture = pattern.picture().copy(area);
    QCOMPARE(uploaded.size(), capture.size());

    // The marks where they were drawn.
    const QRgb red = qRgb(230, 30, 30);
    QCOMPARE(uploaded.pixel(box.center().x(), box.top()), red);
    QCOMPARE(uploaded.pixel(box.left(), box.center().y()), red);
    QCOMPARE(uploaded.pixel(box.center()), capture.pixel(box.center()));
    QCOMPARE(uploaded.pixel((arrowFrom + arrowTo) / 2), red);
    const QRect textArea(textAt, QSize(200, 60));
    int inked = 0;
    for (int y = textArea.top(); y <= textArea.bottom(); ++y)
        for (int x = textArea.left(); x <= textArea.right(); ++x)
            inked += uploaded.pixel(x, y) != capture.pixel(x, y);
    QVERIFY2(inked > 100, qPrintable(QString::number(inked)));
    // The pixelated area holds only the means of its blocks.
    for (int top = pixelated.top(); top <= pixelated.bottom(); top += 12)
        for (int left = pixelated.left(); left <= pixelated.right(); left += 12) {
            const QRect block = QRect(left, top, 12, 12).intersected(pixelated);
            const QRgb mean = blockMean(capture, block);
            for (int y = block.top(); y <= block.bottom(); ++y)
                for (int x = block.left(); x <= block.right(); ++x)
                    QCOMPARE(uploaded.pixel(x, y), mean);
        }
    // Everything else is the capture, pixel for pixel.
    const int arrowReach = 4 * 4 + 8 + 4;
    const QRegion marked = QRegion(box.adjusted(-4, -4, 4, 4)) +
                           QRect(arrowFrom, arrowTo)
                               .normalized()
                               .adjusted(-arrowReach, -arrowReach, arrowReach, arrowReach) +
                           textArea.adjusted(-10, -10, 10, 10) + pixelated;
    int changed = 0;
    for (int y = 0; y < capture.height(); ++y)
        for (int x = 0; x < capture.width(); ++x)
            changed +=
                !marked.contains(QPoint(x, y)) && uploaded.pixel(x, y) != capture.pixel(x, y);
    QCOMPARE(changed, 0);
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
