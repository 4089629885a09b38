// What quonk's Screenshot portal capture adds to the portal's own answer:
// the portal's request alone (call to Response), against the whole capture
// of the whole screen (the file read and deleted) and of the primary display
// (also cut out and encoded), interleaved, in a GNOME session.
#include "quonk/platform/wayland/PortalRequest.h"
#include "quonk/platform/wayland/PortalScreenshotTool.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace {

qint64 median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

QString list(const QList<qint64>& values) {
    QStringList text;
    for (const qint64 value : values)
        text << QString::number(value);
    return text.join(u' ');
}

QCoro::Task<qint64> portalAlone() {
    QElapsedTimer clock;
    clock.start();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("interactive"), false}};
    const PortalRequest::Answer answer =
        co_await PortalRequest::send(call, std::chrono::seconds(60));
    const qint64 elapsed = clock.elapsed();
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    if (answer.response != 0 || !QFile::remove(uri.toLocalFile()))
        co_return -1;
    co_return elapsed;
}

QCoro::Task<qint64> timed(QCoro::Task<std::optional<Screenshot>> capture) {
    QElapsedTimer clock;
    clock.start();
    const std::optional<Screenshot> picture = co_await capture;
    co_return picture ? clock.elapsed() : -1;
}

QCoro::Task<int> run(int runs) {
    PortalScreenshotTool tool;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const qreal ratio = primary->devicePixelRatio();
    const QRect pixels = QRectF(QRectF(primary->geometry()).topLeft() * ratio,
                                QRectF(primary->geometry()).size() * ratio)
                             .toRect();
    QList<qint64> portal, whole, display;
    // The first request warms up the portal and the shell.
    co_await portalAlone();
    for (int i = 0; i < runs; ++i) {
        portal << co_await portalAlone();
        whole << co_await timed(tool.display(QRect()));
        display << co_await timed(tool.display(pixels));
    }
    if (portal.contains(-1) || whole.contains(-1) || display.contains(-1)) {
        std::fprintf(stderr, "a capture failed\n");
        co_return 1;
    }
    std::printf("screens: %lld, primary %dx%d; runs: %d\n",
                static_cast<long long>(QGuiApplication::screens().size()), pixels.width(),
                pixels.height(), runs);
    std::printf("portal's answer alone (ms): %s; median %lld\n", qPrintable(list(portal)),
                median(portal));
    std::printf("whole screen through quonk (ms): %s; median %lld, added %lld\n",
                qPrintable(list(whole)), median(whole), median(whole) - median(portal));
    std::printf("primary display cut out (ms): %s; median %lld, added %lld\n",
                qPrintable(list(display)), median(display), median(display) - median(portal));
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    int status = 1;
    auto task = [&]() -> QCoro::Task<> {
        status = co_await run(runs);
        QGuiApplication::quit();
    };
    QTimer::singleShot(0, &app, [&] { task(); });
    app.exec();
    return status;
}
