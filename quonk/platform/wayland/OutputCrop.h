#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <optional>

// Cuts one output out of a full-desktop shot, as the Screenshot portal gives
// it: the outputs' logical bounding box drawn at one density, usually the
// highest scale among them (1280x800 at 1 beside 1600x900 at 2 gives
// 4160x1600).
namespace OutputCrop {

struct Output {
    // Logical units, as QScreen::geometry() says on Wayland.
    QRect bounds;
    // QScreen::devicePixelRatio().
    qreal scale = 1;
};

// The output whose device-pixel rectangle (bounds times scale) is `pixels`.
std::optional<qsizetype> outputAt(const QList<Output>& outputs, QRect pixels);

// Where an output lies in a shot of `shotSize`, in the shot's pixels; null
// when the shot is empty or the output lies outside the outputs' box.
QRect inShot(const QList<Output>& outputs, qsizetype index, QSize shotSize);

// True when a shot of `shotSize` is the output's picture as it is: all of it
// is that output, at the output's own density, so nothing is cut or scaled.
bool isWhole(const QList<Output>& outputs, qsizetype index, QSize shotSize);

// The output's picture at its own density: the shot's pixels of it, scaled
// down where the shot was drawn denser than the output. None when the output
// is not in the shot.
std::optional<QImage> crop(const QImage& shot, const QList<Output>& outputs, qsizetype index);

} // namespace OutputCrop
