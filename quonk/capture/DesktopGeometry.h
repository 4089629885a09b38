#pragma once

#include <QList>
#include <QRect>
#include <QRectF>

// Where each display's pixels are on the X screen, and where they go in a
// picture of several displays. X11 only: there the screens are laid out in
// device pixels.
namespace DesktopGeometry {

// Qt keeps a screen's top-left corner in device pixels and scales only its
// size by the screen's pixel ratio (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS).
QRect devicePixels(const QRect& qtGeometry, qreal devicePixelRatio);

// Bounds for the stitch, in device-independent units of the densest display:
// each display keeps its own pixels scaled up to that density, and displays
// that touch on the screen touch in the picture. One ratio per rectangle.
QList<QRectF> stitchBounds(const QList<QRect>& pixels, const QList<qreal>& devicePixelRatios);

} // namespace DesktopGeometry
