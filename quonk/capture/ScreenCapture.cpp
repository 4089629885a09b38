#include "quonk/capture/ScreenCapture.h"

#include "QuonkKit/SDRImage.h"
#include "quonk/capture/DesktopDisplays.h"
#include "quonk/capture/DesktopGeometry.h"
#include "quonk/capture/DesktopStitch.h"
#include "quonk/capture/ScreenPermission.h"
#include "quonk/core/Log.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/FocusedOutput.h"
#include "quonk/platform/ScreenshotTool.h"

#include <QCoroFuture>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QtConcurrent>

namespace ScreenCapture {

namespace {

ScreenshotTool* g_tool = nullptr;
FocusedOutput* g_focusedOutput = nullptr;
bool g_busy = false;

struct Display {
    QRect pixels;
    qreal ratio;
    QRectF bounds;
};

QList<Display> activeDisplays() {
    // On X11 the screens are laid out in device pixels and Qt only scales
    // their sizes; a Wayland compositor lays its outputs out in logical units.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    QList<Display> displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRectF bounds = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect pixels = x11 ? DesktopGeometry::devicePixels(screen->geometry(), ratio)
                                 : QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toRect();
        displays.append({pixels, ratio, bounds});
    }
    if (x11) {
        QList<QRect> pixels;
        QList<qreal> ratios;
        for (const Display& display : std::as_const(displays)) {
            pixels.append(display.pixels);
            ratios.append(display.ratio);
        }
        const QList<QRectF> bounds = DesktopGeometry::stitchBounds(pixels, ratios);
        for (qsizetype i = 0; i < displays.size(); ++i)
            displays[i].bounds = bounds[i];
    }
    return displays;
}

QCoro::Task<const QScreen*> screenInUse() {
    if (!g_focusedOutput)
        co_return QGuiApplication::screenAt(QCursor::pos());
    // With one display there is nothing to ask the desktop.
    if (Prefs::desktopMode() != DesktopMode::mouse || QGuiApplication::screens().size() <= 1)
        co_return nullptr;
    const std::optional<QString> name = co_await g_focusedOutput->name();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (name && screen->name() == *name)
            co_return screen;
    }
    qCWarning(logger, "The desktop did not name a focused display; capturing the primary one");
    co_return nullptr;
}

QCoro::Task<std::optional<Screenshot>> captureDesktop() {
    const QScreen* underMouse = co_await screenInUse();
    const QList<Display> displays = activeDisplays();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QList<int> chosen = DesktopDisplays::choose(
        Prefs::desktopMode(), int(displays.size()),
        int(screens.indexOf(QGuiApplication::primaryScreen())),
        underMouse ? std::optional<int>(int(screens.indexOf(underMouse))) : std::nullopt);

    if (chosen.size() <= 1) {
        const QRect geometry = chosen.isEmpty() ? QRect() : displays[chosen.first()].pixels;
        const std::optional<Screenshot> picture = co_await g_tool->display(geometry);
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
        co_return Screenshot(pieces.first().image);
    const std::optional<QImage> stitched =
        co_await QtConcurrent::run(&DesktopStitch::stitch, std::move(pieces));
    if (!stitched)
        co_return std::nullopt;
    co_return Screenshot(*stitched);
}

// A picture deeper than 8 bits per channel (a 16-bit PNG from a portal, say)
// becomes an 8-bit PNG.
Screenshot plainSDR(Screenshot picture) {
    if (!picture.png.isEmpty())
        return SDRImage::plainSDR(picture.png);
    if (SDRImage::isHDR(picture.pixels)) {
        if (std::optional<QByteArray> png = SDRImage::redrawn(picture.pixels))
            return *png;
    }
    return picture;
}

QCoro::Task<std::optional<Screenshot>> take(Mode mode) {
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
    g_focusedOutput = setup.focusedOutput;
    ScreenPermission::setUp(setup.access, setup.alerts);
}

QCoro::Task<std::optional<Screenshot>> capture(Mode mode) {
    if (g_busy || !g_tool)
        co_return std::nullopt;
    g_busy = true;
    struct Release {
        ~Release() { g_busy = false; }
    } release;
    const std::optional<Screenshot> picture = co_await take(mode);
    if (!picture)
        co_return std::nullopt;
    QFuture<Screenshot> converting = QtConcurrent::run(&plainSDR, *picture);
    co_return co_await converting;
}

} // namespace ScreenCapture
