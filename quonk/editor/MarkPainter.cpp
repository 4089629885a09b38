#include "quonk/editor/MarkPainter.h"

#include "quonk/editor/Mark.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace MarkPainter {

namespace {

QPen pen(const Mark& mark, qreal width) {
    return QPen(mark.colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void paintArrow(QPainter& painter, const Mark& mark) {
    if (mark.points.size() < 2)
        return;
    const QLineF line(mark.points.at(0), mark.points.at(1));
    const qreal head = mark.width * 4 + 8;
    const qreal angle = std::atan2(line.dy(), line.dx());
    const QPointF tip = line.p2();
    const auto corner = [&](qreal turn) {
        return tip - head * QPointF(std::cos(angle + turn), std::sin(angle + turn));
    };
    // The shaft stops inside the head, so that its round cap does not show past the tip.
    const qreal shaft = std::max<qreal>(line.length() - head * 0.6, 0);
    painter.setPen(pen(mark, mark.width));
    painter.drawLine(
        QLineF(line.p1(), line.pointAt(line.length() > 0 ? shaft / line.length() : 0)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark.colour);
    painter.drawPolygon(QPolygonF{tip, corner(0.45), corner(-0.45)});
}

void paintStroke(QPainter& painter, const Mark& mark) {
    if (mark.points.isEmpty())
        return;
    QPainterPath path(mark.points.constFirst());
    for (const QPointF& point : mark.points)
        path.lineTo(point);
    if (mark.kind == Mark::Kind::highlighter) {
        QColor colour = mark.colour;
        colour.setAlphaF(0.4);
        QPen marker(colour, mark.width * 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(marker);
    } else {
        painter.setPen(pen(mark, mark.width));
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void paintShape(QPainter& painter, const Mark& mark) {
    painter.setPen(pen(mark, mark.width));
    painter.setBrush(mark.filled ? QBrush(mark.colour) : QBrush(Qt::NoBrush));
    if (mark.kind == Mark::Kind::ellipse)
        painter.drawEllipse(mark.rect());
    else
        painter.drawRect(mark.rect());
}

void paintText(QPainter& painter, const Mark& mark) {
    const QRectF box = mark.textRect();
    if (mark.textBox) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark.colour.lightness() > 128 ? QColor(Qt::black) : QColor(Qt::white));
        painter.drawRoundedRect(box, 4, 4);
    }
    QFont font = painter.font();
    font.setPixelSize(mark.fontSize);
    painter.setFont(font);
    painter.setPen(mark.colour);
    const qreal pad = mark.fontSize * 0.25;
    painter.drawText(box.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop, mark.text);
}

void paintStep(QPainter& painter, const Mark& mark) {
    const qreal r = mark.stepRadius();
    const QRectF circle(mark.points.value(0) - QPointF(r, r), QSizeF(2 * r, 2 * r));
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark.colour);
    painter.drawEllipse(circle);
    QFont font = painter.font();
    font.setPixelSize(mark.fontSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(mark.colour.lightness() > 160 ? Qt::black : Qt::white);
    painter.drawText(circle, Qt::AlignCenter, QString::number(mark.number));
}

} // namespace

void paint(QPainter& painter, const Mark& mark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (mark.kind) {
    case Mark::Kind::arrow:
        paintArrow(painter, mark);
        break;
    case Mark::Kind::line:
        painter.setPen(pen(mark, mark.width));
        if (mark.points.size() >= 2)
            painter.drawLine(mark.points.at(0), mark.points.at(1));
        break;
    case Mark::Kind::rectangle:
    case Mark::Kind::ellipse:
        paintShape(painter, mark);
        break;
    case Mark::Kind::pen:
    case Mark::Kind::highlighter:
        paintStroke(painter, mark);
        break;
    case Mark::Kind::text:
        paintText(painter, mark);
        break;
    case Mark::Kind::step:
        paintStep(painter, mark);
        break;
    case Mark::Kind::pixelate:
    case Mark::Kind::blur:
        // The patch replaces the pixels under it exactly, its means included.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(mark.pixelRect().topLeft(), mark.patch);
        break;
    }
    painter.restore();
}

} // namespace MarkPainter
