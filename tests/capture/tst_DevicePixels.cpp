// On X11 every display is part of one framebuffer: whatever Qt's scaling
// variables say, a capture holds exactly the framebuffer's pixels of what was
// chosen. Two displays side by side on one 1920x1080 X screen show a pattern
// in which every pixel differs from its neighbours, so that any resampling
// shows; each row runs the captures in a child process under its variables.
#include "AwaitTask.h"
#include "ScreenshotImage.h"
#include "X11CaptureTools.h"

#include "quonk/capture/ScreenCapture.h"
#include "quonk/core/Prefs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <xcb/xcb.h>

using Variables = QList<std::pair<QByteArray, QByteArray>>;

using X11CaptureTools::makeTool;
using X11CaptureTools::waitForSelection;
using X11CaptureTools::xdotool;

namespace {

const QRect left(0, 0, 960, 1080);
const QRect right(960, 0, 960, 1080);
// Override-redirect windows on the right display, to be clicked.
const QRect window(1210, 140, 200, 150);
const QColor windowColour(200, 30, 60);
// What the area row drags over, both end points included: across the seam.
const QRect area(900, 500, 121, 61);
// The picture without the test session's tray panel, which sits above
// everything at the top right of the screen or, once the displays are there,
// of the main display.
QImage withoutPanel(QImage image, QRect rect) {
    // Any transparency shows as a difference.
    image = image.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&image);
    for (const QRect& display : {left, right})
        painter.fillRect(QRect(display.right() - 95, 0, 96, 24).translated(-rect.topLeft()),
                         Qt::black);
    painter.end();
    return image;
}

QRgb pattern(int x, int y) {
    return qRgb((x * 7) % 256, (y * 13) % 256, (x + y) % 256);
}

// The whole screen as painted.
QImage screen() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = pattern(x, y);
    }
    QPainter(&image).fillRect(window, windowColour);
    return image;
}

// The pattern as the root window's background, and the window over it.
void paint(xcb_connection_t* connection) {
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QImage image = screen();
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, root->root_depth, pixmap, root->root, quint16(image.width()),
                      quint16(image.height()));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    for (int y = 0; y < image.height(); y += 64) {
        const int rows = std::min(64, image.height() - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, quint16(image.width()),
                      quint16(rows), 0, qint16(y), 0, root->root_depth,
                      quint32(image.bytesPerLine() * rows), image.constScanLine(y));
    }
    xcb_change_window_attributes(connection, root->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(connection, 0, root->root, 0, 0, 0, 0);
    const xcb_window_t shown = xcb_generate_id(connection);
    const quint32 values[] = {windowColour.rgb() & 0xffffffu, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, shown, root->root, qint16(window.x()),
                      qint16(window.y()), quint16(window.width()), quint16(window.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, shown);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

struct Capture {
    QString name;
    DesktopMode mode;
    QPoint mouse;
    QRect expected;
};

const QList<Capture> desktopCaptures{
    {QStringLiteral("all"), DesktopMode::all, {100, 100}, {0, 0, 1920, 1080}},
    {QStringLiteral("main"), DesktopMode::main, {1500, 900}, left},
    {QStringLiteral("mouse left"), DesktopMode::mouse, {900, 1000}, left},
    {QStringLiteral("mouse right"), DesktopMode::mouse, {970, 10}, right},
};

// The child: every capture under the variables it was started with, each
// written as a PNG into `folder`.
int captureAll(const QString& tool, const QString& folder) {
    Prefs::registerDefaults();
    const std::unique_ptr<ScreenshotTool> screenshots = makeTool(tool);
    ScreenCapture::setUp({screenshots.get()});
    const auto save = [&](const QString& name, const std::optional<Screenshot>& picture) {
        imageOf(picture).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    for (const Capture& capture : desktopCaptures) {
        Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(capture.mode));
        xdotool(QStringLiteral("mousemove %1 %2").arg(capture.mouse.x()).arg(capture.mouse.y()));
        save(capture.name, awaitTask(ScreenCapture::capture(ScreenCapture::Mode::desktop)));
    }
    // The selections are quonk's own: maim picks them with slop the same way.
    if (tool != QLatin1String("xcb"))
        return 0;
    const QList<std::pair<ScreenCapture::Mode, QString>> selections{
        {ScreenCapture::Mode::area,
         QStringLiteral("mousemove %1 %2 sleep 0.1 mousedown 1 sleep 0.1 mousemove 950 520 "
                        "sleep 0.1 mousemove %3 %4 sleep 0.1 mouseup 1")
             .arg(area.left())
             .arg(area.top())
             .arg(area.right())
             .arg(area.bottom())},
        {ScreenCapture::Mode::window,
         QStringLiteral("mousemove 1300 200 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1")}};
    for (const auto& [mode, gesture] : selections) {
        bool done = false;
        std::optional<Screenshot> picture;
        auto run = [&, mode = mode]() -> QCoro::Task<> {
            picture = co_await ScreenCapture::capture(mode);
            done = true;
        };
        auto task = run();
        if (!waitForSelection())
            return 1;
        xdotool(gesture);
        for (int wait = 0; !done && wait < 200; ++wait)
            QTest::qWait(50);
        save(mode == ScreenCapture::Mode::area ? QStringLiteral("area") : QStringLiteral("window"),
             picture);
    }
    return 0;
}

} // namespace

class tst_DevicePixels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void framebufferPixels_data();
    void framebufferPixels();
    void heldPictureKeepsItsPixels();

private:
    // Holds the painted background and window.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection{
        xcb_connect(nullptr, nullptr), &xcb_disconnect};
    QImage m_screen;
};

void tst_DevicePixels::initTestCase() {
    QVERIFY(!xcb_connection_has_error(m_connection.get()));
    paint(m_connection.get());
    m_screen = screen();
}

void tst_DevicePixels::framebufferPixels_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<Variables>("variables");
    const QList<std::pair<const char*, Variables>> settings{
        {"no scaling", {}},
        {"Qt scale 2", {{"QT_SCALE_FACTOR", "2"}}},
        {"Qt scale 1.5", {{"QT_SCALE_FACTOR", "1.5"}}},
        {"displays 1 and 2", {{"QT_SCREEN_SCALE_FACTORS", "LEFT=1;RIGHT=2"}}},
        {"displays 2 and 1, by position", {{"QT_SCREEN_SCALE_FACTORS", "2;1"}}},
        {"displays 0.5 and 1, overlapping in Qt's units",
         {{"QT_SCREEN_SCALE_FACTORS", "LEFT=0.5;RIGHT=1"}}},
        {"displays 1.25 and 1.75", {{"QT_SCREEN_SCALE_FACTORS", "LEFT=1.25;RIGHT=1.75"}}},
        {"displays 1 and 2, Qt scale 1.5",
         {{"QT_SCREEN_SCALE_FACTORS", "LEFT=1;RIGHT=2"}, {"QT_SCALE_FACTOR", "1.5"}}},
        {"scaling off, displays 1 and 2",
         {{"QT_ENABLE_HIGHDPI_SCALING", "0"}, {"QT_SCREEN_SCALE_FACTORS", "LEFT=1;RIGHT=2"}}},
        {"scaling off, Qt scale 2", {{"QT_ENABLE_HIGHDPI_SCALING", "0"}, {"QT_SCALE_FACTOR", "2"}}},
        {"scaling on, displays 2 and 1",
         {{"QT_ENABLE_HIGHDPI_SCALING", "1"}, {"QT_SCREEN_SCALE_FACTORS", "LEFT=2;RIGHT=1"}}},
    };
    for (const auto& [name, variables] : settings)
        QTest::newRow(qPrintable(QStringLiteral("xcb, ") + QLatin1String(name)))
            << QStringLiteral("xcb") << variables;
    QTest::newRow("maim, displays 1 and 2")
        << QStringLiteral("maim") << Variables{{"QT_SCREEN_SCALE_FACTORS", "LEFT=1;RIGHT=2"}};
}

void tst_DevicePixels::framebufferPixels() {
    QFETCH(QString, tool);
    QFETCH(Variables, variables);
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--capture"), tool, folder.path()});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    QList<std::pair<QString, QRect>> expected;
    for (const Capture& capture : desktopCaptures)
        expected.append({capture.name, capture.expected});
    if (tool == QLatin1String("xcb"))
        expected << std::pair{QStringLiteral("area"), area}
                 << std::pair{QStringLiteral("window"), window};
    for (const auto& [name, rect] : expected) {
        const QImage image(folder.filePath(name + QStringLiteral(".png")));
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY2(image.size() == rect.size(), qPrintable(QStringLiteral("%1: %2x%3, not %4x%5")
                                                             .arg(name)
                                                             .arg(image.width())
                                                             .arg(image.height())
                                                             .arg(rect.width())
                                                             .arg(rect.height())));
        QVERIFY2(withoutPanel(image, rect) == withoutPanel(m_screen.copy(rect), rect),
                 qPrintable(name + QStringLiteral(": other pixels")));
    }
}

// The grab's shared memory serves the next grab only once no picture holds it.
void tst_DevicePixels::heldPictureKeepsItsPixels() {
    XcbScreenshotTool tool;
    QImage first = tool.grab(window);
    QCOMPARE(first.pixelColor(10, 10), windowColour);
    xcb_connection_t* connection = m_connection.get();
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t cover = xcb_generate_id(connection);
    const quint32 values[] = {0x00ff00u, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, cover, root->root, qint16(window.x()),
                      qint16(window.y()), quint16(window.width()), quint16(window.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, cover);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QTRY_COMPARE(tool.grab(window).pixelColor(10, 10), QColor(Qt::green));
    QCOMPARE(first.pixelColor(10, 10), windowColour);
    first = QImage();
    QCOMPARE(tool.grab(window).pixelColor(10, 10), QColor(Qt::green));
    xcb_destroy_window(connection, cover);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--capture") == 0) {
        QGuiApplication app(argc, argv);
        return captureAll(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    // Two displays side by side on the one X screen, before Qt looks.
    if (std::system("xrandr --setmonitor LEFT 960/254x1080/286+0+0 screen && "
                    "xrandr --setmonitor RIGHT 960/254x1080/286+960+0 none && "
                    "xrandr --output screen --primary") != 0)
        return 1;
    QGuiApplication app(argc, argv);
    tst_DevicePixels test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DevicePixels.moc"
