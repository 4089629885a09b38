#include "quonk/capture/ScreenCapture.h"

#include "quonk/imaging/SDRImage.h"
#include "quonk/capture/DesktopDisplays.h"
#include "quonk/capture/DesktopStitch.h"
#include "quonk/capture/ScreenPermission.h"
#include "quonk/core/Log.h"
#include "quonk/core/Prefs.h"
#include "quonk/platform/FocusedOutput.h"
#include "quonk/platform/ScreenshotTool.h"

#include <QCoroFuture>
#include <QCursor>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QtConcurrent>

namespace ScreenCapture {

namespace {

ScreenshotTool* g_tool = nullptr;
FocusedOutput* g_focusedOutput = nullptr;
bool g_busy = false;

// The displays to choose from: where each one's pixels are for the tool, and
// where it goes in a picture of several.
struct Displays {
    QList<QRect> pixels;
    // Device-independent units; one picture is drawn at the highest density.
    QList<QRectF> bounds;
    int primary = -1;
    std::optional<int> underMouse;
    // The tool's own layout, whose pixels all belong to one framebuffer.
    bool oneFramebuffer = false;
};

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

QCoro::Task<Displays> activeDisplays() {
    if (const std::optional<DisplayLayout> layout = g_tool->displayLayout()) {
        Displays displays{layout->pixels, {}, layout->primary, layout->underPointer, true};
        for (const QRect& pixels : layout->pixels)
            displays.bounds.append(QRectF(pixels));
        co_return displays;
    }
    // A Wayland compositor lays its outputs out in logical units, each output
    // at its own scale.
    Displays displays;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        const QRectF bounds = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        displays.pixels.append(QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toRect());
        displays.bounds.append(bounds);
    }
    displays.primary = int(screens.indexOf(QGuiApplication::primaryScreen()));
    if (const QScreen* underMouse = co_await screenInUse())
        displays.underMouse = int(screens.indexOf(underMouse));
    co_return displays;
}

// The rectangle around displays that fill it without a gap.
std::optional<QRect> filledRect(const QList<QRect>& rects) {
    QRegion covered;
    for (const QRect& rect : rects)
        covered += rect;
    const QRect around = covered.boundingRect();
    if (covered != QRegion(around))
        return std::nullopt;
    return around;
}

QCoro::Task<std::optional<Screenshot>> captureDesktop() {
    const Displays displays = co_await activeDisplays();
    const QList<int> chosen = DesktopDisplays::choose(
        Prefs::desktopMode(), int(displays.pixels.size()), displays.primary, displays.underMouse);
    QList<QRect> geometries;
    for (const int i : chosen)
        geometries.append(displays.pixels[i]);

    std::optional<QRect> oneGrab;
    if (chosen.size() <= 1)
        oneGrab = chosen.isEmpty() ? QRect() : geometries.first();
    else if (displays.oneFramebuffer)
        // Displays of one framebuffer: as the X server holds them, like `xwd -root`.
        oneGrab = filledRect(geometries);
    if (oneGrab) {
        const std::optional<Screenshot> picture = co_await g_tool->display(*oneGrab);
        co_return picture;
    }

    const QList<QImage> images = co_await g_tool->displays(geometries);
    QList<DesktopStitch::Piece> pieces;
    for (qsizetype i = 0; i < images.size() && i < chosen.size(); ++i) {
        if (!images[i].isNull())
            pieces.append({images[i], displays.bounds[chosen[i]]});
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
