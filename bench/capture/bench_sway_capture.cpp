// Where the time of `quonk --action capture-desktop` goes on sway: each step
// on its own, run after run, on the same screen. bench-sway-capture.sh runs
// it in its headless sway, with its server and the quonk it started.
// Usage: bench_sway_capture QUONK URL KEY RUNS
//        bench_sway_capture --desktop PNG   (writes the desktop to show)
#include "OrdinaryDesktop.h"

#include "QuonkKit/Checksum.h"
#include "QuonkKit/QuonkClient.h"
#include "quonk/platform/qt/SystemClipboard.h"
#include "quonk/platform/wayland/GrimScreenshotTool.h"
#include "quonk/platform/wayland/ScreencopyCapture.h"
#include "quonk/platform/wayland/WaylandClipboard.h"
#include "quonk/upload/ImageEncoding.h"
#include "quonk/upload/UnsentStore.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QRect pixelsOf(const QScreen* screen) {
    const QRectF bounds = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toRect();
}

// What the upload sends for the picture, as quonk chooses it with the
// default settings.
QByteArray encoded(const Screenshot& shot) {
    if (shot.png.isEmpty())
        return ImageEncoding::forUpload(shot.pixels, true).value_or(ImageEncoding::Encoded{}).data;
    return ImageEncoding::jpegIfSmaller(shot.png).value_or(shot.png);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--desktop") == 0)
        return ordinaryDesktop({3840, 2160}, QStringLiteral(QUONK_SOURCE_DIR "/README.md"))
                       .save(QString::fromLocal8Bit(argv[2]))
                   ? 0
                   : 1;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s QUONK URL KEY RUNS\n", argv[0]);
        return 2;
    }
    const QString quonk = QString::fromLocal8Bit(argv[1]);
    const QString url = QString::fromLocal8Bit(argv[2]);
    const QString key = QString::fromLocal8Bit(argv[3]);
    const int runs = std::max(1, atoi(argv[4]));

    const QStringList order{"action hand-over (quonk --action exits)",
                            "screen copy in process (grim if it fails)",
                            "encode: smart choice (JPEG, or PNG when sent)",
                            "checksum",
                            "kept until sent (written and synced)",
                            "request",
                            "wl-copy"};
    QMap<QString, QList<double>> steps;
    ScreencopyCapture screencopy;
    GrimScreenshotTool tool({}, &screencopy);
    SystemClipboard toolkit;
    WaylandClipboard clipboard(toolkit);
    const QuonkClient client(url, QStringLiteral("bench"));
    QTemporaryDir unsentFolder;
    UnsentStore unsent(unsentFolder.path());
    const QRect screen = pixelsOf(QGuiApplication::primaryScreen());
    qint64 sentBytes = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        auto lap = [&](const QString& step) {
            steps[step] << timer.nsecsElapsed() / 1e6;
            timer.restart();
        };
        timer.start();
        // An action that does nothing while no upload waits: only its hand-over counts.
        if (QProcess::execute(quonk,
                              {QStringLiteral("--action"), QStringLiteral("retry-unsent")}) != 0)
            return 1;
        lap(order[0]);
        const std::optional<Screenshot> shot = QCoro::waitFor(tool.display(screen));
        if (!shot)
            return 1;
        lap(order[1]);
        const QByteArray sent = encoded(*shot);
        lap(order[2]);
        Checksum::md5Hex(sent);
        lap(order[3]);
        const std::optional<QString> id = unsent.add(sent, QStringLiteral("bench.jpg"));
        lap(order[4]);
        const UploadResult result =
            QCoro::waitFor(client.upload(key, sent, QStringLiteral("bench.jpg")));
        lap(order[5]);
        if (!result.succeeded())
            return 1;
        if (!QCoro::waitFor(clipboard.copyText(*result.url)).isEmpty())
            return 1;
        lap(order[6]);
        if (id)
            unsent.remove(*id);
        sentBytes = sent.size();
    }
    std::printf("steps for the full screen %dx%d (sent %lld KiB), medians in ms:\n", screen.width(),
                screen.height(), sentBytes / 1024);
    double total = 0;
    for (const QString& step : order) {
        total += median(steps[step]);
        std::printf("  %-46s %7.1f\n", qPrintable(step), median(steps[step]));
    }
    std::printf("  %-46s %7.1f\n", "sum", total);
    return 0;
}
