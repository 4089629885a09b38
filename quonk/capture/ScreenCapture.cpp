#include "quonk/capture/ScreenCapture.h"

#include "QuonkKit/SDRImage.h"
#include "quonk/capture/DesktopDisplays.h"
#include "quonk/capture/DesktopStitch.h"
#include "quonk/capture/ScreenPermission.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/FastPng.h"
#include "quonk/platform/ScreenshotTool.h"

#include <QCoroFuture>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QtConcurrent>

namespace ScreenCapture {

namespace {

ScreenshotTool* g_tool = nullptr;
bool g_busy = false;

struct Display {
    QRectF bounds;
    QRect pixels;
};

QList<Display> activeDisplays() {
    QList<Display> displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRectF bounds = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        displays.append({bounds, QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toRect()});
    }
    return displays;
}

QCoro::Task<std::optional<QByteArray>> captureDesktop() {
    const QList<Display> displays = activeDisplays();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* underMouse = QGuiApplication::screenAt(QCursor::pos());
    const QList<int> chosen = DesktopDisplays::choose(
        Prefs::desktopMode(), int(displays.size()),
        int(screens.indexOf(QGuiApplication::primaryScreen())),
        underMouse ? std::optional<int>(int(screens.indexOf(underMouse))) : std::nullopt);

    if (chosen.size() <= 1) {
        const QRect geometry = chosen.isEmpty() ? QRect() : displays[chosen.first()].pixels;
        const std::optional<QByteArray> picture = co_await g_tool->display(geometry);
        co_return picture;
    }

    QList<QRect> geometries;
    for (const int i : chosen)
        geometries.append(displays[i].pixels);
    const QList<QImage> images = co_await g_tool->displays(geometries);
    QList<DesktopStitch::Piece> pieces;
    for (qsizetype i = 0; i < images.size() && i < chosen.size(); ++i) {
        if (!images[i].isNull())
            pieces.append({images[i], displays[chosen[i]].bounds});
    }
    if (pieces.isEmpty())
        co_return std::nullopt;
    if (pieces.size() == 1)
        co_return co_await FastPng::encodeElsewhere(pieces.first().image);
    const std::optional<QImage> stitched =
        co_await QtConcurrent::run(&DesktopStitch::stitch, std::move(pieces));
    if (!stitched)
        co_return std::nullopt;
    co_return co_await FastPng::encodeElsewhere(*stitched);
}

QCoro::Task<std::optional<QByteArray>> take(Mode mode) {
    switch (mode) {
    case Mode::area:
        return g_tool->area();
    case Mode::window:
        return g_tool->window();
    case Mode::desktop:
        return captureDesktop();
    }
    Q_UNREACHABLE();
}

} // namespace

void setUp(Setup setup) {
    g_tool = setup.tool;
    ScreenPermission::setUp(setup.access, setup.alerts);
}

QCoro::Task<std::optional<QByteArray>> capture(Mode mode) {
    if (g_busy || !g_tool)
        co_return std::nullopt;
    g_busy = true;
    struct Release {
        ~Release() { g_busy = false; }
    } release;
    std::optional<QByteArray> picture = co_await take(mode);
    if (picture)
        picture = co_await QtConcurrent::run(&SDRImage::plainSDR, std::move(*picture));
    co_return picture;
}

} // namespace ScreenCapture
