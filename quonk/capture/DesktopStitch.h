#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <optional>

// Several displays' pictures in one, laid out as the displays are arranged.
namespace DesktopStitch {

struct Piece {
    QImage image;
    // Where the display is, in device-independent units, y growing downwards.
    QRectF bounds;
};

struct Layout {
    QSize canvas;
    // Per piece, in canvas pixels, y growing downwards.
    QList<QRectF> targets;
};

// Display bounds, unless a picture's aspect ratio differs from its bounds by
// more than 2 %: then the pictures side by side at their pixel size. Drawn at
// the highest pixel density among the displays. None when the canvas size is
// not a positive number that fits.
std::optional<Layout> layout(const QList<Piece>& pieces);
// Transparent where no display covers; later pieces over earlier ones.
std::optional<QImage> stitch(const QList<Piece>& pieces);

} // namespace DesktopStitch
