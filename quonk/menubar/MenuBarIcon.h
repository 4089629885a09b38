#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

// The tray's arrow: an outline at rest, filled from the left while an upload
// runs, green or red for its result. Every image is drawn for the panel it
// sits on, so the arrow stands out on dark and light panels alike.
namespace MenuBarIcon {

// Logical size of every image, in device-independent pixels.
inline constexpr int size = 18;

// The closed arrow fitted into `rect`, 1.5 px inside its edges.
QPainterPath arrow(const QRectF& rect);

// WCAG 2's contrast ratio of two opaque colours, from 1 to 21.
double contrast(const QColor& a, const QColor& b);
// Black or white, whichever stands out more on the panel.
QColor inkFor(const QColor& panel);

// The monochrome images are drawn in the panel's ink.
QIcon progress(double fraction, const QColor& panel, qreal devicePixelRatio);
QIcon filled(const QColor& fill, const QColor& stroke, qreal devicePixelRatio);

QIcon idle(const QColor& panel, qreal devicePixelRatio);
// Green or red; the dark outline gives way to the ink where the panel is dark too.
QIcon complete(const QColor& panel, qreal devicePixelRatio);
QIcon failed(const QColor& panel, qreal devicePixelRatio);
// Crimson for as long as a recording runs.
QIcon recording(const QColor& panel, qreal devicePixelRatio);

// 0 to 20: the twentieths of the width drawn for a progress fraction; 0 for
// anything not a number.
int step(double fraction);
// "quonk: Uploading (42.51%)" with the fraction as reported.
QString progressToolTip(double fraction);

} // namespace MenuBarIcon
