/*
 * Works out which pixels of a desktop shot belong to one output and cuts them out. inShot() maps
 * logical bounds to shot pixels, and both isWhole() and crop() rest on its result, where an empty
 * rectangle means there is nothing to cut. outputAt() goes the other way, from device pixels to an
 * index.
 */
#include "quonk/platform/wayland/OutputCrop.h"

#include <QRectF>
#include <cmath>

namespace OutputCrop {

namespace {

// The position is scaled along with the size: 1280x800 at (1600, 0) with scale 2 becomes 2560x1600
// at (3200, 0).
QRect pixelsOf(const Output& output) {
    const QRectF bounds = output.bounds;
    return QRectF(bounds.topLeft() * output.scale, bounds.size() * output.scale).toRect();
}

// Only down: pixels the shot lacks are not made up.
bool isDenser(QSize picture, const Output& output) {
    const QSize own = pixelsOf(output).size();
    // Both sides must be larger, so a rounding difference in one of them causes no rescaling.
    return picture.width() > own.width() && picture.height() > own.height();
}

} // namespace

std::optional<qsizetype> outputAt(const QList<Output>& outputs, QRect pixels) {
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        if (pixelsOf(outputs[i]) == pixels)
            return i;
    }
    return std::nullopt;
}

QRect inShot(const QList<Output>& outputs, qsizetype index, QSize shotSize) {
    if (index < 0 || index >= outputs.size() || shotSize.isEmpty())
        return {};
    QRect box;
    for (const Output& output : outputs)
        box |= output.bounds;
    if (box.isEmpty())
        return {};
    // The shot's own density, not the scales: a portal may draw it at any.
    const qreal x = qreal(shotSize.width()) / box.width();
    const qreal y = qreal(shotSize.height()) / box.height();
    // The box need not start at (0, 0), but the shot does.
    const QRect bounds = outputs[index].bounds.translated(-box.topLeft());
    // Edges are rounded, not sizes, so neighbours meet without gap or overlap. QRect::right() is
    // the last pixel inside, hence + 1 before scaling and - 1 after: at density 2, logical columns
    // 1280 to 2879 become 2560 to 5759.
    const QRect rect(QPoint(std::lround(bounds.left() * x), std::lround(bounds.top() * y)),
                     QPoint(std::lround((bounds.right() + 1) * x) - 1,
                            std::lround((bounds.bottom() + 1) * y) - 1));
    return rect.intersected(QRect(QPoint(), shotSize));
}

bool isWhole(const QList<Output>& outputs, qsizetype index, QSize shotSize) {
    const QRect rect = inShot(outputs, index, shotSize);
    return !rect.isEmpty() && rect == QRect(QPoint(), shotSize) &&
           !isDenser(shotSize, outputs[index]);
}

std::optional<QImage> crop(const QImage& shot, const QList<Output>& outputs, qsizetype index) {
    const QRect rect = inShot(outputs, index, shot.size());
    if (rect.isEmpty())
        return std::nullopt;
    QImage picture = shot.copy(rect);
    if (isDenser(picture.size(), outputs[index]))
        picture = picture.scaled(pixelsOf(outputs[index]).size(), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    return picture;
}

} // namespace OutputCrop
