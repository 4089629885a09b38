#include "quonk/editor/Mark.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <algorithm>

QRectF Mark::rect() const {
    if (points.size() < 2)
        return QRectF(points.value(0), QSizeF());
    return QRectF(points.at(0), points.at(1)).normalized();
}

QRect Mark::pixelRect() const {
    const QRectF area = rect();
    return QRect(QPoint(qRound(area.left()), qRound(area.top())),
                 QPoint(qRound(area.right()) - 1, qRound(area.bottom()) - 1));
}

QRectF Mark::textRect() const {
    QFont font;
    font.setPixelSize(fontSize);
    const QFontMetricsF metrics(font);
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop,
                                            text.isEmpty() ? QStringLiteral(" ") : text);
    const qreal pad = fontSize * 0.25;
    return QRectF(points.value(0), box.size()).adjusted(-pad, -pad, pad, pad);
}

QRectF Mark::bounds() const {
    QRectF area;
    switch (kind) {
    case Kind::text:
        return textRect();
    case Kind::step: {
        const qreal r = stepRadius();
        return QRectF(points.value(0) - QPointF(r, r), QSizeF(2 * r, 2 * r)).adjusted(-2, -2, 2, 2);
    }
    case Kind::pixelate:
    case Kind::blur:
        return QRectF(pixelRect());
    case Kind::pen:
    case Kind::highlighter:
    case Kind::arrow:
    case Kind::line:
    case Kind::rectangle:
    case Kind::ellipse:
        break;
    }
    for (const QPointF& point : points)
        area = area.united(QRectF(point, QSizeF(0.01, 0.01)));
    // An arrow's head reaches past its line by about four widths; a
    // highlighter's stroke is four widths wide.
    const qreal reach =
        (kind == Kind::arrow ? width * 4 + 8 : (kind == Kind::highlighter ? width * 2 : width)) + 2;
    return area.adjusted(-reach, -reach, reach, reach);
}

bool Mark::hits(QPointF point) const {
    const qreal slack = std::max<qreal>(width, 6);
    switch (kind) {
    case Kind::line:
    case Kind::arrow: {
        if (points.size() < 2)
            return false;
        const QLineF line(points.at(0), points.at(1));
        const QPointF d = line.p2() - line.p1();
        const qreal length2 = QPointF::dotProduct(d, d);
        const qreal t =
            length2 > 0 ? std::clamp(QPointF::dotProduct(point - line.p1(), d) / length2, 0.0, 1.0)
                        : 0.0;
        return QLineF(point, line.p1() + t * d).length() <= slack;
    }
    case Kind::rectangle:
    case Kind::ellipse:
        if (filled)
            return rect().contains(point);
        return rect().adjusted(-slack, -slack, slack, slack).contains(point) &&
               !rect().adjusted(slack, slack, -slack, -slack).contains(point);
    case Kind::pen:
    case Kind::highlighter:
        return std::ranges::any_of(points,
                                   [&](QPointF p) { return QLineF(p, point).length() <= slack; });
    case Kind::text:
    case Kind::step:
    case Kind::pixelate:
    case Kind::blur:
        break;
    }
    return bounds().contains(point);
}

void Mark::moveBy(QPointF offset) {
    for (QPointF& point : points)
        point += offset;
}
