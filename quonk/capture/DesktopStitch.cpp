#include "quonk/capture/DesktopStitch.h"

#include <QColorSpace>
#include <QPainter>
#include <cmath>
#include <limits>

namespace DesktopStitch {

namespace {

bool aspectMatches(const Piece& piece) {
    const double pictureRatio = double(piece.image.width()) / std::max(piece.image.height(), 1);
    const double boundsRatio = piece.bounds.width() / std::max(piece.bounds.height(), 1.0);
    // Written so that a NaN fails the test.
    return std::abs(pictureRatio - boundsRatio) <= 0.02 * boundsRatio;
}

std::optional<int> pixels(double length) {
    const double rounded = std::round(length);
    if (!std::isfinite(rounded) || rounded <= 0 || rounded > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(rounded);
}

} // namespace

std::optional<Layout> layout(const QList<Piece>& pieces) {
    QList<QRectF> rects;
    const bool keepBounds = std::all_of(pieces.cbegin(), pieces.cend(), aspectMatches);
    double x = 0;
    for (const Piece& piece : pieces) {
        if (keepBounds) {
            rects.append(piece.bounds);
        } else {
            rects.append(QRectF(x, 0, piece.image.width(), piece.image.height()));
            x += piece.image.width();
        }
    }
    QRectF canvas;
    for (const QRectF& rect : std::as_const(rects))
        canvas = canvas.united(rect);

    double scale = pieces.isEmpty() ? 1.0 : 0.0;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        scale = std::max(scale, pieces[i].image.width() / std::max(rects[i].width(), 1.0));

    const std::optional<int> width = pixels(canvas.width() * scale);
    const std::optional<int> height = pixels(canvas.height() * scale);
    if (!width || !height)
        return std::nullopt;

    Layout result{QSize(*width, *height), {}};
    for (const QRectF& rect : std::as_const(rects)) {
        result.targets.append(QRectF((rect.left() - canvas.left()) * scale,
                                     (rect.top() - canvas.top()) * scale, rect.width() * scale,
                                     rect.height() * scale));
    }
    return result;
}

std::optional<QImage> stitch(const QList<Piece>& pieces) {
    const std::optional<Layout> plan = layout(pieces);
    if (!plan)
        return std::nullopt;
    QImage canvas(plan->canvas, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    const QColorSpace first = pieces.isEmpty() ? QColorSpace() : pieces.first().image.colorSpace();
    // Every colour space Qt 6.4 knows is an RGB one.
    canvas.setColorSpace(first.isValid() ? first : QColorSpace(QColorSpace::SRgb));
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype i = 0; i < pieces.size(); ++i)
        painter.drawImage(plan->targets[i], pieces[i].image);
    painter.end();
    return canvas;
}

} // namespace DesktopStitch
