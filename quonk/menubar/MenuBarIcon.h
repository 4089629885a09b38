#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

// The tray's arrow: an outline at rest, filled from the left while an upload
// runs, green or red for its result.
namespace MenuBarIcon {

// Logical size of every image, in device-independent pixels.
inline constexpr int size = 18;

// The closed arrow fitted into `rect`, 1.5 px inside its edges.
QPainterPath arrow(const QRectF& rect);

// "Template" images are drawn in `ink`, the panel's text colour.
QIcon progress(double fraction, const QColor& ink, qreal devicePixelRatio);
QIcon filled(const QColor& fill, const QColor& stroke, qreal devicePixelRatio);

QIcon idle(const QColor& ink, qreal devicePixelRatio);
QIcon complete(qreal devicePixelRatio);
QIcon failed(qreal devicePixelRatio);

// 0 to 20: the twentieths of the width drawn for a progress fraction; 0 for
// anything not a number.
int step(double fraction);
// "quonk: Uploading (42.51%)" with the fraction as reported.
QString progressToolTip(double fraction);

} // namespace MenuBarIcon
