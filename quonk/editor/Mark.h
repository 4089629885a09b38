#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// One thing drawn on a capture, in the capture's own (device) pixels.
struct Mark {
    enum class Kind {
        arrow,
        line,
        rectangle,
        ellipse,
        pen,
        highlighter,
        text,
        step,
        pixelate,
        blur
    };

    Kind kind = Kind::rectangle;
    // Two corners (shapes, filters), the two ends (arrow, line), the stroke (pen,
    // highlighter) or the one anchor (text, step).
    QList<QPointF> points;
    QColor colour = Qt::red;
    qreal width = 4;
    bool filled = false;
    QString text;
    int fontSize = 24;
    // Text on a box of the colour's opposite, so that it reads on any picture.
    bool textBox = false;
    int number = 0;
    // Pixelate and blur: the capture's pixels under rect(), already made unreadable.
    QImage patch;

    bool isFilter() const { return kind == Kind::pixelate || kind == Kind::blur; }
    // The normalised rectangle of the first two points; filters on whole pixels.
    QRectF rect() const;
    QRect pixelRect() const;
    // Everything painting the mark may touch.
    QRectF bounds() const;
    bool hits(QPointF point) const;
    void moveBy(QPointF offset);
    // The box of a text mark, for painting and for bounds().
    QRectF textRect() const;
    // The radius of a step's circle.
    qreal stepRadius() const { return fontSize * 0.8; }
};
