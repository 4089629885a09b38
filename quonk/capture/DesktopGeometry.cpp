#include "quonk/capture/DesktopGeometry.h"

#include <QMap>
#include <algorithm>

namespace DesktopGeometry {

namespace {

struct Span {
    int from;
    int to;
    double stretch;
};

// Along one axis: the place of each edge once every stretch of the screen is
// drawn at the largest enlargement of the displays that cover it.
QMap<int, double> stretchedEdges(const QList<Span>& spans) {
    QList<int> edges;
    for (const Span& span : spans)
        edges << span.from << span.to;
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    QMap<int, double> placed;
    double at = 0;
    for (qsizetype i = 0; i < edges.size(); ++i) {
        placed.insert(edges[i], at);
        if (i + 1 == edges.size())
            break;
        double stretch = 1;
        for (const Span& span : spans) {
            if (span.from <= edges[i] && span.to >= edges[i + 1])
                stretch = std::max(stretch, span.stretch);
        }
        at += (edges[i + 1] - edges[i]) * stretch;
    }
    return placed;
}

} // namespace

QRect devicePixels(const QRect& qtGeometry, qreal devicePixelRatio) {
    return QRect(qtGeometry.topLeft(), (QSizeF(qtGeometry.size()) * devicePixelRatio).toSize());
}

QList<QRectF> stitchBounds(const QList<QRect>& pixels, const QList<qreal>& devicePixelRatios) {
    qreal densest = 1;
    for (const qreal ratio : devicePixelRatios)
        densest = std::max(densest, ratio);
    const auto enlargement = [&](qsizetype i) {
        const qreal ratio = devicePixelRatios.value(i, 1.0);
        return densest / (ratio > 0 ? ratio : 1.0);
    };
    QList<Span> across;
    QList<Span> down;
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        across.append({pixels[i].left(), pixels[i].left() + pixels[i].width(), enlargement(i)});
        down.append({pixels[i].top(), pixels[i].top() + pixels[i].height(), enlargement(i)});
    }
    const QMap<int, double> x = stretchedEdges(across);
    const QMap<int, double> y = stretchedEdges(down);
    QList<QRectF> bounds;
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        const QRectF drawn(x.value(pixels[i].left()), y.value(pixels[i].top()),
                           pixels[i].width() * enlargement(i), pixels[i].height() * enlargement(i));
        bounds.append(QRectF(drawn.topLeft() / densest, drawn.size() / densest));
    }
    return bounds;
}

} // namespace DesktopGeometry
