// Key press to link on the clipboard, full-desktop capture, against
// `maim -u`, `md5sum`, `curl -F` and `xclip` doing the same capture, upload
// and copy; on two desktops, one with a photo and an ordinary one.
#include "MemoryClipboard.h"
#include "MemorySecretStore.h"
#include "OrdinaryDesktop.h"
#include "RecordingAccountPrompter.h"
#include "ServerProcess.h"
#include "XTestInput.h"

#include "QuonkKit/AuthResult.h"
#include "QuonkKit/Checksum.h"
#include "QuonkKit/QuonkClient.h"
#include "quonk/capture/ScreenCapture.h"
#include "quonk/core/Prefs.h"
#include "quonk/core/Session.h"
#include "quonk/platform/FastPng.h"
#include "quonk/platform/x11/XcbHotkeyBackend.h"
#include "quonk/platform/x11/XcbScreenshotTool.h"
#include "quonk/shell/CaptureActions.h"
#include "quonk/shortcuts/HotkeyManager.h"
#include "quonk/upload/ImageEncoding.h"
#include "quonk/upload/ImagingModule.h"
#include "quonk/upload/UnsentStore.h"
#include "quonk/upload/UploadCompletion.h"
#include "quonk/upload/UploadManager.h"
#include "quonk/upload/vips/ImagingFunctions.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <X11/keysym.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

class TimedClipboard : public MemoryClipboard {
public:
    void setText(QString value) override {
        MemoryClipboard::setText(value);
        at = clock.elapsed();
    }
    QElapsedTimer clock;
    qint64 at = -1;
};

// In the event loop, as the app waits: processEvents() in a loop returns at
// once when nothing is pending and would keep a core busy that the capture
// being timed needs.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

bool xdotool(const QString& commands) {
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"), QStringLiteral("xdotool ") + commands}) == 0;
}

// A selection is ready once its windows are there (slop's, or quonk's outline).
bool waitForSelection(const QString& windowClass) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (xdotool(QStringLiteral("search --class '^%1$' >/dev/null").arg(windowClass))) {
            QTest::qWait(300);
            return true;
        }
        QTest::qWait(25);
    }
    return false;
}

// Drags a 2001x1201 rectangle and stops just before releasing the button.
bool dragUpToRelease() {
    return xdotool(
        QStringLiteral("mousemove 200 200 sleep 0.1 mousedown 1 sleep 0.1 mousemove 1500 900 "
                       "sleep 0.1 mousemove 2200 1400 sleep 0.1"));
}

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// A desktop of text windows and one photo-like picture, on top of the other.
QList<QWidget*> showPhotoDesktop(const QString& photo) {
    QList<QWidget*> windows;
    QFile spec(QStringLiteral(QUONK_SOURCE_DIR "/README.md"));
    spec.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(spec.readAll()).repeated(4);
    const QList<QRect> places{{0, 30, 1900, 1050}, {1920, 30, 1900, 1050}, {0, 1100, 1900, 1050}};
    for (const QRect& place : places) {
        auto* editor = new QPlainTextEdit(text);
        editor->setGeometry(place);
        editor->show();
        windows << editor;
    }
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap(photo));
    picture->setGeometry(1920, 1100, 1900, 1050);
    picture->show();
    windows << picture;
    return windows;
}

// The ordinary desktop, flat with two windows of text, over the whole screen.
QList<QWidget*> showOrdinaryDesktop() {
    auto* desktop = new QLabel(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    desktop->setPixmap(QPixmap::fromImage(
        ordinaryDesktop({3840, 2160}, QStringLiteral(QUONK_SOURCE_DIR "/README.md"))));
    desktop->setGeometry(0, 0, 3840, 2160);
    desktop->show();
    return {desktop};
}

// Each step of key to link on its own, run after run, on the same screen:
// where the time goes. The two encoders alone show which one bounds the step
// that runs them side by side.
void printSteps(XcbScreenshotTool& tool, QRect rect, const QString& key, const QString& url,
                const QString& unsentFolder, int runs) {
    QMap<QString, QList<double>> steps;
    const std::atomic<qsizetype> unlimited{std::numeric_limits<qsizetype>::max()};
    const QStringList order{"grab",
                            "encode: PNG and JPEG side by side, the smaller",
                            "keep in the unsent folder",
                            "checksum",
                            "request",
                            "remove from the unsent folder",
                            "clipboard"};
    const QStringList alone{"PNG alone", "JPEG alone"};
    qint64 sentBytes = 0;
    QString format;
    const QuonkClient client(url, QStringLiteral("bench"));
    UnsentStore unsent(unsentFolder);
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        auto lap = [&](const QString& step) {
            steps[step] << timer.nsecsElapsed() / 1e6;
            timer.restart();
        };
        timer.start();
        const QImage image = tool.grab(rect);
        lap(order[0]);
        const ImageEncoding::Encoded sent =
            ImageEncoding::forUpload(image, true).value_or(ImageEncoding::Encoded{});
        lap(order[1]);
        const QString name = QStringLiteral("bench.") + sent.extension;
        const QString id = unsent.add(sent.data, name).value_or(QString());
        lap(order[2]);
        Checksum::md5Hex(sent.data);
        lap(order[3]);
        QCoro::waitFor(client.upload(key, sent.data, name));
        lap(order[4]);
        unsent.remove(id);
        lap(order[5]);
        QGuiApplication::clipboard()->setText(url);
        lap(order[6]);
        FastPng::encode(image);
        lap(alone[0]);
        ImagingModule::functions()->jpeg(image, unlimited);
        lap(alone[1]);
        sentBytes = sent.data.size();
        format = sent.extension;
    }
    const QString what = rect.isNull()
                             ? QStringLiteral("full screen")
                             : QStringLiteral("area %1x%2").arg(rect.width()).arg(rect.height());
    std::printf("steps for the %s (sent %lld KiB as %s), medians in ms:\n", qPrintable(what),
                sentBytes / 1024, qPrintable(format));
    double total = 0;
    for (const QString& step : order) {
        total += median(steps[step]);
        std::printf("  %-46s %7.1f\n", qPrintable(step), median(steps[step]));
    }
    std::printf("  %-46s %7.1f\n", "sum", total);
    for (const QString& step : alone)
        std::printf("  %-46s %7.1f\n", qPrintable(step), median(steps[step]));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    QTemporaryDir work;
    const QString photo = work.filePath(QStringLiteral("photo.png"));
    QProcess::execute(QStringLiteral("/usr/bin/convert"),
                      {QStringLiteral("-size"), QStringLiteral("1800x1000"),
                       QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("plasma:"),
                       photo});

    ServerProcess server({QStringLiteral("--max-upload-mb"), QStringLiteral("200")});
    if (!server.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.log()));
        return 1;
    }
    const QString key =
        server.addUser(QStringLiteral("bench@example.com"), QStringLiteral("password1"));
    Prefs::registerDefaults();
    Prefs::set(QString::fromLatin1(Prefs::Key::apiURL), server.url());
    Prefs::set(QString::fromLatin1(Prefs::Key::desktopMode), int(DesktopMode::main));

    MemorySecretStore store;
    RecordingAccountPrompter prompter;
    TimedClipboard clipboard;
    Session::shared().setUp(&store, &prompter, std::chrono::milliseconds(0));
    bool stored = false;
    [&]() -> QCoro::Task<> {
        co_await Session::shared().store(AuthResult{1, key, QStringLiteral("Never"), 0},
                                         QStringLiteral("bench@example.com"));
        stored = true;
    }();
    if (!waitUntil([&] { return stored; }, 10000))
        return 1;
    UploadManager::shared().setUp({&prompter});
    UploadCompletion completion(UploadManager::shared(), &clipboard);
    Actions::setUpCapture(&prompter);
    XcbScreenshotTool tool;
    ScreenCapture::setUp({&tool});
    XcbHotkeyBackend backend;
    HotkeyManager::shared().setUp({&backend});
    QObject::connect(&HotkeyManager::shared(), &HotkeyManager::actionPressed,
                     &Actions::hotkeyPressed);
    if (!HotkeyManager::shared().start().isEmpty())
        return 1;
    XTestInput input;
    if (!input.isReady())
        return 1;
    const QList<unsigned int> desktopKey{XK_Super_L, XK_Alt_L, XK_Shift_L, XK_3};
    const QList<unsigned int> areaKey{XK_Super_L, XK_Alt_L, XK_Shift_L, XK_4};

    // The tools' link goes to the clipboard too, as quonk's does.
    const QString shell =
        QStringLiteral("set -e; f=%1/maim.png; maim -u \"$f\"; "
                       "curl -s -F k=%2 -F c=$(md5sum \"$f\" | cut -d' ' -f1) -F z=vuxe "
                       "-F \"f=@$f\" %3/api/up | xclip -selection clipboard")
            .arg(work.path(), key, server.url());
    const QString areaShell =
        QString(shell).replace(QStringLiteral("maim -u "), QStringLiteral("maim -u -s "));
    const QString unsentFolder = work.filePath(QStringLiteral("unsent"));

    const QList<std::pair<QString, std::function<QList<QWidget*>()>>> desktops{
        {QStringLiteral("photo desktop"), [&] { return showPhotoDesktop(photo); }},
        {QStringLiteral("ordinary desktop"), &showOrdinaryDesktop}};
    QStringList figures;
    for (const auto& [name, show] : desktops) {
        const QList<QWidget*> windows = show();
        for (QWidget* w : windows)
            waitUntil([w] { return w->isVisible(); }, 5000);
        QTest::qWait(500);

        QList<double> maimTimes, quonkTimes;
        qint64 pngBytes = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), shell}) != 0)
                return 1;
            maimTimes << timer.elapsed() / 1000.0;
            pngBytes = QFile(work.filePath(QStringLiteral("maim.png"))).size();

            clipboard.at = -1;
            clipboard.clock.start();
            if (!input.press(desktopKey) || !waitUntil([&] { return clipboard.at >= 0; }, 30000))
                return 1;
            quonkTimes << clipboard.at / 1000.0;
            QTest::qWait(300);
        }

        // Area: from the release of the mouse button to the link.
        QList<double> maimAreaTimes, quonkAreaTimes;
        for (int run = 0; run < runs; ++run) {
            QProcess maim;
            maim.start(QStringLiteral("sh"), {QStringLiteral("-c"), areaShell});
            if (!waitForSelection(QStringLiteral("slop")) || !dragUpToRelease())
                return 1;
            QElapsedTimer timer;
            timer.start();
            if (!input.releaseButton(1) || !maim.waitForFinished(30000) || maim.exitCode() != 0)
                return 1;
            maimAreaTimes << timer.elapsed() / 1000.0;

            clipboard.at = -1;
            if (!input.press(areaKey) ||
                !waitForSelection(QString::fromLatin1(XcbSelection::windowClass)) ||
                !dragUpToRelease())
                return 1;
            clipboard.clock.start();
            if (!input.releaseButton(1) || !waitUntil([&] { return clipboard.at >= 0; }, 30000))
                return 1;
            quonkAreaTimes << clipboard.at / 1000.0;
            QTest::qWait(300);
        }
        std::printf("%s:\n", qPrintable(name));
        printSteps(tool, QRect(), key, server.url(), unsentFolder, runs);
        printSteps(tool, QRect(200, 200, 2001, 1201), key, server.url(), unsentFolder, runs);
        figures << QString::asprintf(
            "%s, maim PNG %lld KiB\n"
            "  desktop: maim -u, md5sum, curl -F, xclip median:  %.3fs\n"
            "  desktop: quonk key press to link median:         %.3fs (ratio %.2f, target <= "
            "0.30)\n"
            "  area 2001x1201: maim -u -s, md5sum, curl -F, xclip, from release: %.3fs\n"
            "  area 2001x1201: quonk release to link median:    %.3fs (ratio %.2f, target <= "
            "0.40)\n",
            qPrintable(name), pngBytes / 1024, median(maimTimes), median(quonkTimes),
            median(quonkTimes) / median(maimTimes), median(maimAreaTimes), median(quonkAreaTimes),
            median(quonkAreaTimes) / median(maimAreaTimes));
        qDeleteAll(windows);
        QTest::qWait(300);
    }
    HotkeyManager::shared().unregisterAll();
    std::printf("screen 3840x2160, runs: %d\n%s", runs, qPrintable(figures.join(QString())));
    return 0;
}
