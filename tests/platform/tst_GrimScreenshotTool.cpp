// Screenshots on a real headless sway with two displays, the second at twice
// the density of the first, and a scripted slurp first on PATH. Displays are
// copied in process; grim takes selections and whatever that cannot copy.
#include "AwaitTask.h"
#include "BareCompositor.h"
#include "LogCapture.h"
#include "RecordingNotificationSink.h"
#include "ScreenshotImage.h"

#include "quonk/capture/ScreenCapture.h"
#include "quonk/core/Notifier.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/wayland/DesktopSession.h"
#include "quonk/platform/wayland/GrimScreenshotTool.h"
#include "quonk/platform/wayland/ScreencopyCapture.h"
#include "quonk/platform/wayland/SwayFocusedOutput.h"
#include "quonk/platform/wayland/SwayIpc.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(DesktopMode)

namespace {

// A missing picture becomes the invalid QSize(), which is what the table rows for cancelled and
// failed captures expect.
QSize sizeOf(const std::optional<Screenshot>& picture) {
    return picture ? imageOf(picture).size() : QSize();
}

// Scales position and size alike by the screen's own ratio. A screen at 1280,0 of 1600x900 logical
// units and ratio 2 becomes 2560,0 and 3200x1800, the form in which display() is asked for it.
QRect pixelsOf(const QScreen* screen) {
    const QRectF bounds = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toRect();
}

// Gives null for an unknown name, which lets a test wait for a screen to appear. pixelsOf() reads
// its argument unchecked, so the name must exist by then.
const QScreen* screenNamed(const QString& name) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

bool focusOutput(const QString& name) {
    // Waits for swaymsg to end; a program that cannot start gives a negative code and so counts as
    // failure too.
    return QProcess::execute(QStringLiteral("swaymsg"),
                             {QStringLiteral("focus"), QStringLiteral("output"), name}) == 0;
}

// The lines that say grim took over from the copy in process.
qsizetype fallbacks(const LogCapture& log) {
    return std::count_if(log.lines.begin(), log.lines.end(), [](const LogCapture::Line& line) {
        return line.text.contains(QStringLiteral("capturing it with grim"));
    });
}

QString scratchFile(const char* name) {
    // A file that is missing and one that is empty both give an empty string. Trimming drops the
    // final newline, so a single line contains none.
    QFile file(qEnvironmentVariable("QUONK_TEST_SCRATCH") + u'/' + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed()) : QString();
}

// Gives whatever was printed within five seconds, possibly nothing, so callers ask again until the
// window is there.
QByteArray swayTree() {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    swaymsg.waitForFinished(5000);
    return swaymsg.readAllStandardOutput();
}

// Filled with one colour whose channels all differ.
class ColourWindow : public QRasterWindow {
public:
    // Swapping red and blue would give 30, 100, 200, so a wrong channel order cannot pass
    // unnoticed.
    static constexpr QRgb colour = qRgb(200, 100, 30);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(colour));
    }
};

} // namespace

class tst_GrimScreenshotTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void desktopModes_data();
    void desktopModes();
    void oneDisplayAtItsDensity();
    void copiedAsGrimWrites_data();
    void copiedAsGrimWrites();
    void fallsBackToGrim_data();
    void fallsBackToGrim();
    void hungCompositor();
    void area_data();
    void area();
    void windowOfferedBySway();
    void missingTool();
    void brokenTool_data();
    void brokenTool();
    // Last: it leaves a third display behind.
    void outputPluggedAndTurned();

private:
    // Declared before m_tool, which is built with its address, so it is made first and destroyed
    // last.
    ScreencopyCapture m_screencopy;
    GrimScreenshotTool m_tool{{}, &m_screencopy};
    // Has no screencopy, so it runs grim for each picture and serves as the reference the copies
    // are compared with.
    GrimScreenshotTool m_grim;
    SwayFocusedOutput m_focus{SwayIpc::socketPath()};
};

void tst_GrimScreenshotTool::initTestCase() {
    const DesktopSession session = DesktopSession::detect(QProcessEnvironment::systemEnvironment());
    QVERIFY(session.wayland);
    // The rest of the tests assume this choice; on another route they would be measuring something
    // else.
    QCOMPARE(session.capture(), DesktopSession::Capture::grim);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    // Qt may learn of the second display after the application has started.
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    ScreenCapture::setUp({&m_tool, nullptr, nullptr, &m_focus});
}

void tst_GrimScreenshotTool::desktopModes_data() {
    QTest::addColumn<DesktopMode>("mode");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QSize>("size");
    // Both displays side by side in logical units (2880x900), drawn at the
    // higher density.
    QTest::newRow("all") << DesktopMode::all << "HEADLESS-2" << QSize(5760, 1800);
    // The second display has the focus here, yet the first is expected: this mode must not follow
    // it.
    QTest::newRow("primary") << DesktopMode::main << "HEADLESS-2" << QSize(1280, 800);
    // No pointer position on Wayland: sway's focused output is the one in use.
    QTest::newRow("focused second") << DesktopMode::mouse << "HEADLESS-2" << QSize(3200, 1800);
    QTest::newRow("focused first") << DesktopMode::mouse << "HEADLESS-1" << QSize(1280, 800);
}

void tst_GrimScreenshotTool::desktopModes() {
    QFETCH(DesktopMode, mode);
    QFETCH(QString, focused);
    QFETCH(QSize, size);
    // Runs before the capture, since the mouse mode reads sway's focus at that time.
    QVERIFY(focusOutput(focused));
    Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(mode));
    LogCapture log;
    QCOMPARE(sizeOf(awaitTask(ScreenCapture::capture(ScreenCapture::Mode::desktop))), size);
    // grim would give the same sizes, so this count is what shows that the copy was made in
    // process.
    QCOMPARE(fallbacks(log), 0);
}

void tst_GrimScreenshotTool::oneDisplayAtItsDensity() {
    const QScreen* second = screenNamed(QStringLiteral("HEADLESS-2"));
    QVERIFY(second);
    QCOMPARE(second->devicePixelRatio(), 2.0);
    // The rectangle is matched back to an output name, which needs exactly the scaling that
    // pixelsOf() applies.
    QCOMPARE(GrimScreenshotTool::outputAt(pixelsOf(second)), QStringLiteral("HEADLESS-2"));
    QCOMPARE(sizeOf(awaitTask(m_tool.display(pixelsOf(second)))), QSize(3200, 1800));
    // A rectangle that is no display gives nothing rather than a wrong one.
    QVERIFY(!awaitTask(m_tool.display(QRect(5, 5, 10, 10))));
}

void tst_GrimScreenshotTool::copiedAsGrimWrites_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("scale 1") << "HEADLESS-1";
    QTest::newRow("scale 2") << "HEADLESS-2";
}

void tst_GrimScreenshotTool::copiedAsGrimWrites() {
    QFETCH(QString, output);
    const QScreen* screen = screenNamed(output);
    QVERIFY(screen);
    QVERIFY(focusOutput(output));
    // sway tiles the new window over the focused output's workspace.
    ColourWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Qt may hear which screen holds the window some time after it is exposed.
    QTRY_COMPARE(window.screen(), screen);
    const QRect pixels = pixelsOf(screen);
    LogCapture log;
    // Assigned inside the retried condition below, so the copy that finally shows the colour is
    // the one examined afterwards. The null check comes first there, as a failed copy has no
    // pixels to read.
    std::optional<Screenshot> copied;
    // Qt may draw the window a frame after it says it is exposed.
    QTRY_VERIFY((copied = awaitTask(m_tool.display(pixels))) &&
                copied->pixels.pixel(pixels.width() / 2, pixels.height() / 2) ==
                    ColourWindow::colour);
    QCOMPARE(fallbacks(log), 0);
    QCOMPARE(copied->pixels.size(), pixels.size());
    QCOMPARE(copied->pixels.format(), QImage::Format_RGB32);
    const std::optional<Screenshot> grabbed = awaitTask(m_grim.display(pixels));
    QVERIFY(grabbed);
    // The screen is still between the two pictures, so they have to match pixel for pixel, not
    // just in size.
    QCOMPARE(copied->pixels, grabbed->pixels);
}

void tst_GrimScreenshotTool::fallsBackToGrim_data() {
    QTest::addColumn<bool>("bare");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no compositor there") << false << "no Wayland compositor";
    QTest::newRow("no screencopy global") << true << "no zwlr_screencopy_manager_v1";
}

void tst_GrimScreenshotTool::fallsBackToGrim() {
    QFETCH(bool, bare);
    QFETCH(QString, reason);
    BareCompositor compositor;
    QVERIFY(!compositor.socket().isEmpty());
    // One row connects to a live compositor that lacks the protocol, the other to a socket name
    // nobody serves; each must log its own reason.
    ScreencopyCapture screencopy(bare ? compositor.socket() : QByteArray("quonk-no-such-display"));
    GrimScreenshotTool tool({}, &screencopy);
    const QRect first = pixelsOf(screenNamed(QStringLiteral("HEADLESS-1")));
    const QRect second = pixelsOf(screenNamed(QStringLiteral("HEADLESS-2")));
    LogCapture log;
    QCOMPARE(sizeOf(awaitTask(tool.display(second))), second.size());
    // With a single line in the log, first() is surely the fallback message whose reason is
    // checked.
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(fallbacks(log), 1);
    QVERIFY2(log.lines.first().text.contains(reason), qPrintable(log.lines.first().text));
    const QList<QImage> both = awaitTask(tool.displays({first, second}));
    QCOMPARE(both.size(), 2);
    // The pictures come back in the order asked for, which their different sizes show.
    QCOMPARE(both[0].size(), first.size());
    QCOMPARE(both[1].size(), second.size());
    // One fallback from the single display before, and one for each of the two displays here.
    QCOMPARE(fallbacks(log), 3);
}

void tst_GrimScreenshotTool::hungCompositor() {
    BareCompositor compositor(true);
    QVERIFY(!compositor.socket().isEmpty());
    ScreencopyCapture screencopy(compositor.socket());
    GrimScreenshotTool tool({}, &screencopy);
    const QRect pixels = pixelsOf(screenNamed(QStringLiteral("HEADLESS-1")));
    // The GUI thread goes on meanwhile.
    int ticks = 0;
    // Counts how often the event loop gets to run while the capture is pending. Ten ticks of 100
    // ms mean about a second of it; a wait that blocked the GUI thread would leave the count near
    // zero.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(100);
    LogCapture log;
    // It waits a few seconds, then grim takes the picture.
    QCOMPARE(sizeOf(awaitTask(tool.display(pixels))), pixels.size());
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(fallbacks(log), 1);
    QVERIFY2(log.lines.first().text.contains(QStringLiteral("did not answer in time")),
             qPrintable(log.lines.first().text));
}

void tst_GrimScreenshotTool::area_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("size");
    QTest::newRow("on the first display") << QByteArray("10,20 300x200") << 0 << QSize(300, 200);
    // The selection is in logical units: 100x50 on the display of scale 2 is 200x100 pixels.
    QTest::newRow("on the denser display") << QByteArray("1300,10 100x50") << 0 << QSize(200, 100);
    QTest::newRow("cancelled") << QByteArray() << 1 << QSize();
    QTest::newRow("no selection printed") << QByteArray("nonsense") << 0 << QSize();
    // The printed geometry is valid, so this row shows that a failing exit status outweighs it.
    QTest::newRow("slurp failed") << QByteArray("10,20 300x200") << 2 << QSize();
}

void tst_GrimScreenshotTool::area() {
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QSize, size);
    // Child processes inherit these variables, which is how the scripted slurp learns what to
    // print and how to exit.
    qputenv("QUONK_SLURP_REPLY", reply);
    qputenv("QUONK_SLURP_STATUS", QByteArray::number(status));
    QCOMPARE(sizeOf(awaitTask(ScreenCapture::capture(ScreenCapture::Mode::area))), size);
    // A free selection passes slurp no options, whereas choosing a window passes -r.
    QCOMPARE(scratchFile("slurp.args"), QString());
}

void tst_GrimScreenshotTool::windowOfferedBySway() {
    ColourWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // sway may list the window a moment after Qt draws it.
    QTRY_VERIFY(!GrimScreenshotTool::windowBoxes(swayTree()).isEmpty());
    // The last row of area() left the status at 2, which would make this selection fail.
    qputenv("QUONK_SLURP_STATUS", "0");
    const std::optional<Screenshot> picture =
        awaitTask(ScreenCapture::capture(ScreenCapture::Mode::window));
    // Only the windows sway reports can be chosen; ours is the one open.
    QCOMPARE(scratchFile("slurp.args"), QStringLiteral("-r"));
    // No newline after trimming means one box at most was offered.
    QCOMPARE(scratchFile("slurp.boxes").count(u'\n'), 0);
    // The window's size is logical, so it is scaled by the density of the display sway placed it
    // on.
    QCOMPARE(sizeOf(picture), window.size() * window.devicePixelRatio());
    // grim's pixels arrive as they are on the screen, each channel in its place.
    QImage expected(picture->pixels.size(), QImage::Format_RGB32);
    expected.fill(ColourWindow::colour);
    QCOMPARE(picture->pixels, expected);
}

void tst_GrimScreenshotTool::missingTool() {
    // Just the first name, grim's, is one that does not exist; the other two are the usual
    // programs.
    GrimScreenshotTool tool(
        {QStringLiteral("quonk-no-grim"), QStringLiteral("slurp"), QStringLiteral("swaymsg")});
    RecordingNotificationSink notifications;
    awaitTask(Notifier::shared().setUp(&notifications, nullptr));
    LogCapture log;
    QVERIFY(!awaitTask(tool.display(QRect())));
    // The failure is to be told once in the log and once as a notification, both naming the
    // package.
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().type, QtCriticalMsg);
    QVERIFY2(log.lines.first().text.contains(QStringLiteral("install the grim package")),
             qPrintable(log.lines.first().text));
    QCOMPARE(notifications.shown.size(), 1);
    QVERIFY(notifications.shown.first().body.contains(QStringLiteral("grim package")));
}

void tst_GrimScreenshotTool::brokenTool_data() {
    QTest::addColumn<QString>("grim");
    // The command "false" exits with an error and prints nothing, while "echo" succeeds but prints
    // a newline, which is no image. Between them they cover a bad status and bad output.
    QTest::newRow("fails") << "false";
    QTest::newRow("writes no picture") << "echo";
}

void tst_GrimScreenshotTool::brokenTool() {
    QFETCH(QString, grim);
    GrimScreenshotTool tool({grim, QStringLiteral("slurp"), QStringLiteral("swaymsg")});
    LogCapture log;
    QVERIFY(!awaitTask(tool.display(QRect())));
    QCOMPARE(log.lines.size(), 1);
    // The message speaks of grim even though another program was run in its place.
    QVERIFY2(log.lines.first().text.startsWith(u"grim "), qPrintable(log.lines.first().text));
}

void tst_GrimScreenshotTool::outputPluggedAndTurned() {
    // The kept connection learns of a display plugged in after it was made.
    QCOMPARE(QProcess::execute(QStringLiteral("swaymsg"), {QStringLiteral("create_output")}), 0);
    QTRY_VERIFY(screenNamed(QStringLiteral("HEADLESS-3")));
    // Taken once and used again after the turn: 180 degrees keeps width and height, where 90 would
    // swap them and the rectangle would no longer match.
    const QRect pixels = pixelsOf(screenNamed(QStringLiteral("HEADLESS-3")));
    LogCapture log;
    QCOMPARE(sizeOf(awaitTask(m_tool.display(pixels))), pixels.size());
    QCOMPARE(fallbacks(log), 0);
    // Upside down, its size is the same; grim turns its pixels upright.
    QCOMPARE(QProcess::execute(QStringLiteral("swaymsg"),
                               {QStringLiteral("output"), QStringLiteral("HEADLESS-3"),
                                QStringLiteral("transform"), QStringLiteral("180")}),
             0);
    const std::optional<Screenshot> turned = awaitTask(m_tool.display(pixels));
    // The same log held no fallback before the turn, so this one comes from the changed transform.
    QCOMPARE(fallbacks(log), 1);
    QVERIFY(log.lines.last().text.contains(QStringLiteral("rotated or flipped")));
    const std::optional<Screenshot> grabbed = awaitTask(m_grim.display(pixels));
    QVERIFY(turned && grabbed);
    // Both pictures come from grim, one by way of the fallback, so the fallback must hand its
    // pixels on unchanged.
    QCOMPARE(turned->pixels, grabbed->pixels);
}

QTEST_MAIN(tst_GrimScreenshotTool)
#include "tst_GrimScreenshotTool.moc"
