#include "AwaitTask.h"
#include "LogCapture.h"
#include "MemorySecretStore.h"
#include "RecordingAccountPrompter.h"
#include "ScreenshotImage.h"
#include "ServerProcess.h"
#include "X11CaptureTools.h"

#include "QuonkKit/QuonkClient.h"
#include "quonk/capture/ScreenCapture.h"
#include "quonk/core/AppInfo.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/platform/x11/CaptureFiles.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/shell/CaptureActions.h"
#include "quonk/shortcuts/HotkeyManager.h"
#include "quonk/upload/UploadManager.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>
#include <xcb/xcb.h>

using namespace std::chrono_literals;
using Probes = QList<std::pair<QPoint, QColor>>;

Q_DECLARE_METATYPE(DesktopMode)
Q_DECLARE_METATYPE(ScreenCapture::Mode)

using X11CaptureTools::makeTool;
using X11CaptureTools::selectionShown;
using X11CaptureTools::waitForSelection;
using X11CaptureTools::xdotool;

namespace {

QWidget* colouredWindow(QRect geometry, QColor colour) {
    auto* window = new QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setGeometry(geometry);
    window->show();
    return window;
}

// A capture started in the background, as a hot key starts it.
struct Pending {
    bool done = false;
    std::optional<Screenshot> picture;
};

std::shared_ptr<Pending> startCapture(ScreenCapture::Mode mode) {
    auto pending = std::make_shared<Pending>();
    [](ScreenCapture::Mode m, std::shared_ptr<Pending> p) -> QCoro::Task<> {
        p->picture = co_await ScreenCapture::capture(m);
        p->done = true;
    }(mode, pending);
    return pending;
}

// The pointer held by a client of its own, as another program holds it,
// for as long as this lives.
class PointerHold {
public:
    PointerHold() : m_connection(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        auto* grab = xcb_grab_pointer_reply(
            m_connection,
            xcb_grab_pointer(m_connection, 0, root, XCB_EVENT_MASK_BUTTON_PRESS,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr);
        held = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
    }
    ~PointerHold() { xcb_disconnect(m_connection); }
    PointerHold(const PointerHold&) = delete;
    PointerHold& operator=(const PointerHold&) = delete;

    bool held = false;

private:
    xcb_connection_t* m_connection;
};

// No client holds the pointer: a grab of our own succeeds.
bool pointerIsFree() {
    return PointerHold().held;
}

QStringList leftoverFiles() {
    return QDir(CaptureFiles::privateDirectory()).entryList(QDir::Files);
}

} // namespace

class tst_ScreenCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void desktopModes_data();
    void desktopModes();
    void grabbedPixelsAreOpaque();
    void interactive_data();
    void interactive();
    void escapeGivesNothing_data();
    void escapeGivesNothing();
    void pointerHeldElsewhereGivesNothing();
    void missingToolLogsOnce_data();
    void missingToolLogsOnce();
    void failedRunGivesNothing_data();
    void failedRunGivesNothing();
    void hotKeyUploadsToServer();
    void failedCaptureUploadsNothing();

private:
    QList<QWidget*> m_windows;
    std::unique_ptr<ScreenshotTool> m_tool;
};

void tst_ScreenCapture::initTestCase() {
    // Qt may still see the X screen's own monitor for a moment after xrandr,
    // longer on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::screens().size() == 2 &&
                                 QGuiApplication::primaryScreen()->name() == "LEFT",
                             30000);
    // Left display green, right display red, each with a known window.
    m_windows << colouredWindow(QRect(0, 24, 640, 776), Qt::green)
              << colouredWindow(QRect(640, 24, 640, 776), Qt::blue)
              << colouredWindow(QRect(700, 100, 300, 200), Qt::red);
    for (QWidget* w : std::as_const(m_windows))
        QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(200);
}

void tst_ScreenCapture::init() {
    Prefs::remove(QString::fromLatin1(Prefs::Key::desktopMode));
    ScreenCapture::setUp({nullptr});
    m_tool.reset();
}

void tst_ScreenCapture::cleanupTestCase() {
    qDeleteAll(m_windows);
}

void tst_ScreenCapture::desktopModes_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<DesktopMode>("mode");
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Probes>("probes");

    for (const QString& tool : {QStringLiteral("maim"), QStringLiteral("xcb")}) {
        const auto row = [&](const char* name) {
            return &QTest::newRow(qPrintable(tool + QLatin1Char(' ') + QLatin1String(name)));
        };
        *row("all displays") << tool << DesktopMode::all << QPoint(100, 400) << QSize(1280, 800)
                             << Probes{{{100, 400}, Qt::green},
                                       {{800, 150}, Qt::red},
                                       {{1200, 700}, Qt::blue}};
        *row("main display") << tool << DesktopMode::main << QPoint(1000, 400) << QSize(640, 800)
                             << Probes{{{100, 400}, Qt::green}, {{639, 799}, Qt::green}};
        *row("display under the mouse, right")
            << tool << DesktopMode::mouse << QPoint(1000, 400) << QSize(640, 800)
            << Probes{{{160, 150}, Qt::red}, {{600, 700}, Qt::blue}};
        *row("display under the mouse, left") << tool << DesktopMode::mouse << QPoint(100, 400)
                                              << QSize(640, 800) << Probes{{{100, 400}, Qt::green}};
    }
}

void tst_ScreenCapture::desktopModes() {
    QFETCH(QString, tool);
    QFETCH(DesktopMode, mode);
    QFETCH(QPoint, mouse);
    QFETCH(QSize, size);
    QFETCH(Probes, probes);

    m_tool = makeTool(tool);
    ScreenCapture::setUp({m_tool.get()});
    Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(mode));
    xdotool(QStringLiteral("mousemove %1 %2").arg(mouse.x()).arg(mouse.y()));
    QTRY_COMPARE(QCursor::pos(), mouse);

    const QImage image = imageOf(awaitTask(ScreenCapture::capture(ScreenCapture::Mode::desktop)));
    QCOMPARE(image.size(), size);
    // Every display's own pixels, opaque: alpha included.
    for (const auto& [point, colour] : probes)
        QCOMPARE(image.pixelColor(point).rgba(), colour.rgba());
    QCOMPARE(leftoverFiles(), QStringList{});
}

void tst_ScreenCapture::grabbedPixelsAreOpaque() {
    // The X server leaves the fourth byte of a depth-24 pixel at 0; the picture
    // holds it as QImage promises for RGB32, 0xff, so that drawing it anywhere
    // (stitched, scaled) keeps it opaque.
    XcbScreenshotTool tool;
    const QImage image = tool.grab(QRect(600, 400, 80, 20));
    QCOMPARE(image.size(), QSize(80, 20));
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(row[x]), 255);
    }
}

void tst_ScreenCapture::interactive_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<ScreenCapture::Mode>("mode");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("colour");

    for (const QString& tool : {QStringLiteral("maim"), QStringLiteral("xcb")}) {
        // The dragged size includes both end points.
        QTest::newRow(qPrintable(tool + QStringLiteral(" area drag")))
            << tool << ScreenCapture::Mode::area
            << QStringLiteral("mousemove 100 100 sleep 0.1 mousedown 1 sleep 0.1 mousemove 200 180 "
                              "sleep 0.1 mousemove 300 250 sleep 0.1 mouseup 1")
            << QSize(201, 151) << QColor(Qt::green);
        QTest::newRow(qPrintable(tool + QStringLiteral(" area click picks a window")))
            << tool << ScreenCapture::Mode::area
            << QStringLiteral("mousemove 800 150 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1")
            << QSize(300, 200) << QColor(Qt::red);
        QTest::newRow(qPrintable(tool + QStringLiteral(" window even when dragged")))
            << tool << ScreenCapture::Mode::window
            << QStringLiteral("mousemove 800 150 sleep 0.1 mousedown 1 sleep 0.1 mousemove 900 250 "
                              "sleep 0.1 mouseup 1")
            << QSize(300, 200) << QColor(Qt::red);
    }
}

void tst_ScreenCapture::interactive() {
    QFETCH(QString, tool);
    QFETCH(ScreenCapture::Mode, mode);
    QFETCH(QString, gesture);
    QFETCH(QSize, size);
    QFETCH(QColor, colour);

    m_tool = makeTool(tool);
    ScreenCapture::setUp({m_tool.get()});
    const auto pending = startCapture(mode);
    QVERIFY(waitForSelection());
    xdotool(gesture);
    QTRY_VERIFY_WITH_TIMEOUT(pending->done, 10000);
    QVERIFY(pending->picture);
    const QImage image = imageOf(pending->picture);
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), colour.rgb());
    QCOMPARE(leftoverFiles(), QStringList{});
}

void tst_ScreenCapture::escapeGivesNothing_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("gesture");
    const QString escape = QStringLiteral("keydown Escape sleep 0.15 keyup Escape");
    QTest::newRow("maim, Escape") << QStringLiteral("maim") << escape;
    QTest::newRow("xcb, Escape") << QStringLiteral("xcb") << escape;
    QTest::newRow("xcb, another key") << QStringLiteral("xcb") << QStringLiteral("key q");
    QTest::newRow("xcb, right button, mid-drag")
        << QStringLiteral("xcb")
        << QStringLiteral("mousemove 100 100 mousedown 1 sleep 0.1 mousemove 300 250 sleep 0.1 "
                          "click 3 sleep 0.1 mouseup 1");
}

void tst_ScreenCapture::escapeGivesNothing() {
    QFETCH(QString, tool);
    QFETCH(QString, gesture);
    m_tool = makeTool(tool);
    ScreenCapture::setUp({m_tool.get()});
    const auto first = startCapture(ScreenCapture::Mode::area);
    // One capture at a time: a second request gets nothing at once.
    const auto second = startCapture(ScreenCapture::Mode::desktop);
    QVERIFY(second->done);
    QVERIFY(!second->picture);
    QVERIFY(waitForSelection());
    xdotool(gesture);
    QTRY_VERIFY_WITH_TIMEOUT(first->done, 10000);
    QVERIFY(!first->picture);
    QCOMPARE(leftoverFiles(), QStringList{});
    // The guard is open again, and the selection let go of the pointer.
    QVERIFY(awaitTask(ScreenCapture::capture(ScreenCapture::Mode::desktop)));
    QTRY_VERIFY(!selectionShown());
    QVERIFY(pointerIsFree());
}

// Another program holding the pointer (an open menu, a drag) leaves nothing
// to select with: nothing comes of it after a moment, and one line says why.
void tst_ScreenCapture::pointerHeldElsewhereGivesNothing() {
    m_tool = makeTool(QStringLiteral("xcb"));
    ScreenCapture::setUp({m_tool.get()});
    const PointerHold other;
    QVERIFY(other.held);
    LogCapture log;
    const auto pending = startCapture(ScreenCapture::Mode::window);
    QTRY_VERIFY_WITH_TIMEOUT(pending->done, 10000);
    QVERIFY(!pending->picture);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().text,
             QStringLiteral("Couldn't select on the screen: another program holds the pointer"));
    QVERIFY(!selectionShown());
}

void tst_ScreenCapture::missingToolLogsOnce_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<ScreenCapture::Mode>("mode");
    QTest::addColumn<QString>("line");
    QTest::newRow("maim, all displays")
        << QStringLiteral("maim") << ScreenCapture::Mode::desktop
        << QStringLiteral("Couldn't run /nonexistent/maim: execvp: No such file or directory");
    QTest::newRow("maim, area")
        << QStringLiteral("maim") << ScreenCapture::Mode::area
        << QStringLiteral("Couldn't run /nonexistent/maim: execvp: No such file or directory");
}

void tst_ScreenCapture::missingToolLogsOnce() {
    QFETCH(QString, tool);
    QFETCH(ScreenCapture::Mode, mode);
    QFETCH(QString, line);
    m_tool = std::make_unique<MaimScreenshotTool>(QStringLiteral("/nonexistent/maim"));
    ScreenCapture::setUp({m_tool.get()});
    for (int attempt = 0; attempt < 2; ++attempt) {
        LogCapture log;
        QVERIFY(!awaitTask(ScreenCapture::capture(mode)));
        QCOMPARE(log.lines.size(), 1);
        QCOMPARE(log.lines.first().type, QtCriticalMsg);
        QCOMPARE(log.lines.first().text, line);
    }
}

void tst_ScreenCapture::failedRunGivesNothing_data() {
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("fails") << QByteArray("exit 1");
    QTest::newRow("killed") << QByteArray("kill -KILL $$");
}

void tst_ScreenCapture::failedRunGivesNothing() {
    QFETCH(QByteArray, ending);
    // A tool that writes a whole picture and then fails, or is killed.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("maim"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nmaim \"$@\"\n" + ending + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    m_tool = std::make_unique<MaimScreenshotTool>(script);
    ScreenCapture::setUp({m_tool.get()});
    for (const DesktopMode mode : {DesktopMode::main, DesktopMode::all}) {
        Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(mode));
        QVERIFY(!awaitTask(ScreenCapture::capture(ScreenCapture::Mode::desktop)));
    }
    QCOMPARE(leftoverFiles(), QStringList{});
}

void tst_ScreenCapture::hotKeyUploadsToServer() {
    ServerProcess server;
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString key =
        server.addUser(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    QVERIFY(!key.isEmpty());
    Prefs::set(QString::fromLatin1(Prefs::Key::apiURL), server.url());
    Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(DesktopMode::main));

    MemorySecretStore store;
    RecordingAccountPrompter prompter;
    Session::shared().setUp(&store, &prompter, 0ms);
    awaitTask(Session::shared().store(AuthResult{1, key, QStringLiteral("Never"), 0},
                                      QStringLiteral("ann@example.com")));
    QVERIFY(Session::shared().isLoggedIn());
    UploadManager::shared().setUp({&prompter});
    Actions::setUpCapture(&prompter);

    m_tool = std::make_unique<XcbScreenshotTool>();
    ScreenCapture::setUp({m_tool.get()});
    XcbHotkeyBackend backend;
    HotkeyManager::shared().setUp({&backend});
    QObject presses;
    connect(&HotkeyManager::shared(), &HotkeyManager::actionPressed, &presses,
            &Actions::hotkeyPressed);
    QCOMPARE(HotkeyManager::shared().start(), QList<HotkeyAction>{});

    QSignalSpy running(&UploadManager::shared(), &UploadManager::runningChanged);
    xdotool(QStringLiteral("key super+alt+shift+3"));
    QTRY_VERIFY_WITH_TIMEOUT(running.size() >= 2, 15000);
    HotkeyManager::shared().unregisterAll();

    const QList<HistoryItem> uploads = awaitTask(AppInfo::makeClient(server.url()).history(key));
    QCOMPARE(uploads.size(), 1);
    QVERIFY2(uploads.first().fileName.startsWith(QStringLiteral("ss (")),
             qPrintable(uploads.first().fileName));
    QCOMPARE(prompter.calls, QStringList{});
}

void tst_ScreenCapture::failedCaptureUploadsNothing() {
    ServerProcess server;
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    const QString key =
        server.addUser(QStringLiteral("bob@example.com"), QStringLiteral("password1"));
    Prefs::set(QString::fromLatin1(Prefs::Key::apiURL), server.url());
    MemorySecretStore store;
    RecordingAccountPrompter prompter;
    Session::shared().setUp(&store, &prompter, 0ms);
    awaitTask(Session::shared().store(AuthResult{1, key, QStringLiteral("Never"), 0},
                                      QStringLiteral("bob@example.com")));
    UploadManager::shared().setUp({&prompter});
    Actions::setUpCapture(&prompter);

    m_tool = std::make_unique<MaimScreenshotTool>(QStringLiteral("/nonexistent/maim"));
    ScreenCapture::setUp({m_tool.get()});
    QSignalSpy running(&UploadManager::shared(), &UploadManager::runningChanged);
    LogCapture log;
    Actions::capture(ScreenCapture::Mode::desktop, false);
    QTRY_COMPARE(log.lines.size(), 1);
    QTest::qWait(200);
    QCOMPARE(running.size(), 0);
    QCOMPARE(awaitTask(AppInfo::makeClient(server.url()).history(key)).size(), 0);
}

int main(int argc, char** argv) {
    // Two displays side by side on the one X screen, before Qt looks.
    if (std::system("xrandr --setmonitor LEFT 640/169x800/212+0+0 screen && "
                    "xrandr --setmonitor RIGHT 640/169x800/212+640+0 none") != 0)
        return 1;
    QApplication app(argc, argv);
    tst_ScreenCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ScreenCapture.moc"
