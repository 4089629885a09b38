// Full-desktop, area and window captures on two displays whose origins are
// not both (0,0), with Qt scaling them: by QT_SCALE_FACTOR=2 for both, or by
// QT_SCREEN_SCALE_FACTORS with 1 on the left and 2 on the right (chosen by
// QUONK_TEST_SCALING). Each display and two windows are painted straight
// through the X server, in device pixels, so that Qt's scaling cannot move them.
#include "AwaitTask.h"
#include "ScreenshotImage.h"
#include "X11CaptureTools.h"

#include "quonk/capture/ScreenCapture.h"
#include "quonk/core/Prefs.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <memory>
#include <xcb/xcb.h>

using Probes = QList<std::pair<QPoint, QColor>>;

Q_DECLARE_METATYPE(DesktopMode)
Q_DECLARE_METATYPE(ScreenCapture::Mode)

using X11CaptureTools::makeTool;
using X11CaptureTools::waitForSelection;
using X11CaptureTools::xdotool;

namespace {

// Expected where no display covers the image: the probes compare alpha too, so opaque black would
// fail.
const QColor none = QColor(0, 0, 0, 0);

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// Unset or any other value means per-display scaling. main() and the tests both ask here, so the
// environment and the expected sizes agree.
bool globalScale() {
    return qEnvironmentVariable("QUONK_TEST_SCALING") == QLatin1String("global");
}

// Override-redirect windows of one colour, at device-pixel places on the root.
class PaintedScreen {
public:
    // Its own connection, apart from Qt's. The server destroys the windows when it closes, so the
    // object must outlive the captures.
    PaintedScreen() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~PaintedScreen() { xcb_disconnect(m_connection); }
    void paint(QRect rect, QColor colour) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        // The values must follow the order of the mask's bits: background pixel, then
        // override-redirect. Qt::yellow loses its alpha byte here and becomes 0xffff00;
        // override-redirect keeps a window manager from placing the window elsewhere.
        const quint32 values[] = {colour.rgb() & 0xffffffu, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root,
                          qint16(rect.x()), qint16(rect.y()), quint16(rect.width()),
                          quint16(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
    }
    // Every request has reached the server and the windows are drawn.
    void sync() {
        // The server handles one connection's requests in order, so a reply to this last one
        // proves the earlier ones done. The reply belongs to the caller, hence free().
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
};

QImage captured(ScreenCapture::Mode mode) {
    return imageOf(awaitTask(ScreenCapture::capture(mode)));
}

} // namespace

class tst_ScreenCaptureScaled : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void desktopModes_data();
    void desktopModes();
    void selection_data();
    void selection();

private:
    PaintedScreen m_screen;
    std::unique_ptr<ScreenshotTool> m_tool;
};

void tst_ScreenCaptureScaled::initTestCase() {
    Prefs::registerDefaults();
    // Qt may still see the X screen's own monitor for a moment after xrandr.
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::screens().size() == 2 && screenNamed("LEFT") &&
                                 screenNamed("RIGHT"),
                             30000);
    QCOMPARE(QGuiApplication::primaryScreen(), screenNamed("LEFT"));
    QCOMPARE(screenNamed("LEFT")->devicePixelRatio(), globalScale() ? 2.0 : 1.0);
    QCOMPARE(screenNamed("RIGHT")->devicePixelRatio(), 2.0);
    // Left display green, right display blue; a yellow window on the left,
    // a red one on the right.
    m_screen.paint({0, 200, 640, 800}, Qt::green);
    // Later windows lie above earlier ones, so the display backgrounds are painted before the
    // small windows. The strips above the left display (y below 200) and below the right one (y
    // from 800) stay unpainted.
    m_screen.paint({640, 0, 640, 800}, Qt::blue);
    m_screen.paint({100, 300, 100, 100}, Qt::yellow);
    m_screen.paint({700, 100, 200, 150}, Qt::red);
    m_screen.sync();
    QTest::qWait(300);
}

void tst_ScreenCaptureScaled::desktopModes_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<DesktopMode>("mode");
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Probes>("probes");

    for (const QString& tool : {QStringLiteral("xcb"), QStringLiteral("maim")}) {
        const auto row = [&](const char* name) {
            return &QTest::newRow(qPrintable(tool + QLatin1Char(' ') + QLatin1String(name)));
        };
        // Whatever Qt's scale: the displays' own pixels where they are on the screen.
        *row("all displays") << tool << DesktopMode::all << QPoint(100, 500) << QSize(1280, 1000)
                             << Probes{{{100, 500}, Qt::green}, {{150, 350}, Qt::yellow},
                                       {{800, 150}, Qt::red},   {{1000, 600}, Qt::blue},
                                       {{10, 10}, none},        {{1000, 900}, none},
                                       {{639, 999}, Qt::green}, {{640, 799}, Qt::blue}};
        *row("main display") << tool << DesktopMode::main << QPoint(1000, 400) << QSize(640, 800)
                             << Probes{{{150, 150}, Qt::yellow}, {{600, 700}, Qt::green}};
        *row("display under the mouse, right")
            << tool << DesktopMode::mouse << QPoint(1000, 400) << QSize(640, 800)
            << Probes{{{160, 150}, Qt::red}, {{600, 700}, Qt::blue}};
        *row("display under the mouse, left")
            << tool << DesktopMode::mouse << QPoint(100, 500) << QSize(640, 800)
            << Probes{{{150, 150}, Qt::yellow}, {{600, 700}, Qt::green}};
    }
}

void tst_ScreenCaptureScaled::desktopModes() {
    QFETCH(QString, tool);
    QFETCH(DesktopMode, mode);
    QFETCH(QPoint, mouse);
    QFETCH(QSize, size);
    QFETCH(Probes, probes);
    m_tool = makeTool(tool);
    ScreenCapture::setUp({m_tool.get()});
    // Mode::desktop does not say which displays; the capture takes that from this preference.
    Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(mode));
    xdotool(QStringLiteral("mousemove %1 %2").arg(mouse.x()).arg(mouse.y()));
    // xdotool moves the pointer from outside Qt, so wait until Qt itself places it on the expected
    // side of the seam at 640.
    QTRY_VERIFY(QGuiApplication::screenAt(QCursor::pos()) ==
                screenNamed(mouse.x() < 640 ? "LEFT" : "RIGHT"));

    const QImage image = captured(ScreenCapture::Mode::desktop);
    QCOMPARE(image.size(), size);
    for (const auto& [point, colour] : probes)
        QCOMPARE(image.pixelColor(point).rgba(), colour.rgba());
}

void tst_ScreenCaptureScaled::selection_data() {
    QTest::addColumn<ScreenCapture::Mode>("mode");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("colour");
    // Both end points count: 1000 to 1100 is 101 pixels, 500 to 560 is 61. The size stays in
    // device pixels although the display has density 2.
    QTest::newRow("area dragged on the right display")
        << ScreenCapture::Mode::area
        << QStringLiteral("mousemove 1000 500 sleep 0.1 mousedown 1 sleep 0.1 mousemove 1050 530 "
                          "sleep 0.1 mousemove 1100 560 sleep 0.1 mouseup 1")
        << QSize(101, 61) << QColor(Qt::blue);
    QTest::newRow("window on the right display")
        << ScreenCapture::Mode::window
        << QStringLiteral("mousemove 800 150 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1")
        << QSize(200, 150) << QColor(Qt::red);
    QTest::newRow("window on the left display")
        << ScreenCapture::Mode::window
        << QStringLiteral("mousemove 150 350 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1")
        << QSize(100, 100) << QColor(Qt::yellow);
}

// The capture finishes only after a gesture, so it runs as a coroutine beside the test, which
// waits for the selection to begin before sending input.
void tst_ScreenCaptureScaled::selection() {
    QFETCH(ScreenCapture::Mode, mode);
    QFETCH(QString, gesture);
    QFETCH(QSize, size);
    QFETCH(QColor, colour);
    m_tool = makeTool(QStringLiteral("xcb"));
    ScreenCapture::setUp({m_tool.get()});
    bool done = false;
    std::optional<Screenshot> picture;
    // The lambda's captures live in the closure, not in the coroutine frame, so it needs a name
    // that lasts until the task is done.
    auto run = [&]() -> QCoro::Task<> {
        picture = co_await ScreenCapture::capture(mode);
        done = true;
    };
    auto task = run();
    QVERIFY(waitForSelection());
    xdotool(gesture);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(picture);
    const QImage image = imageOf(picture);
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).rgba(), colour.rgba());
    // The corner pixel shows that the picture is not shifted, which the centre alone would miss.
    QCOMPARE(image.pixelColor(0, 0).rgba(), colour.rgba());
}

// The monitor names must match those in the screenNamed() calls and the scale factors. The
// commands are chained, so if one fails no test runs and the exit code is 1.
int main(int argc, char** argv) {
    // Two displays on the one X screen, the left one lower, before Qt looks.
    if (std::system("xrandr --setmonitor LEFT 640/169x800/212+0+200 screen && "
                    "xrandr --setmonitor RIGHT 640/169x800/212+640+0 none && "
                    "xrandr --output screen --primary") != 0)
        return 1;
    // Qt reads these variables while QGuiApplication is constructed, so they are set before it.
    if (globalScale())
        qputenv("QT_SCALE_FACTOR", "2");
    else
        qputenv("QT_SCREEN_SCALE_FACTORS", "LEFT=1;RIGHT=2");
    QGuiApplication app(argc, argv);
    tst_ScreenCaptureScaled test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ScreenCaptureScaled.moc"
