#include "quonk/menubar/MenuBarIcon.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <functional>

namespace {

constexpr qreal lineWidth = 1.5;

QIcon draw(qreal devicePixelRatio, const std::function<void(QPainter&, const QRectF&)>& paint) {
    // A ratio of zero or less counts as 1. At 2 the pixmap is 36 by 36 real pixels; setting its
    // ratio before the painter opens lets the callbacks still draw in 18 by 18.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pixmap(QSize(MenuBarIcon::size, MenuBarIcon::size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, MenuBarIcon::size, MenuBarIcon::size));
    painter.end();
    return QIcon(pixmap);
}

QPen outlinePen(const QColor& colour) {
    QPen pen(colour, lineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

double luminance(const QColor& colour) {
    // Undoes the sRGB curve, since the weights below apply to linear light.
    const auto linear = [](float c) {
        return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// WCAG's minimum for graphics that must be made out.
constexpr double readable = 3.0;

// The outline colour is kept only at a contrast of 3 or more with the panel; below that the
// panel's ink replaces it.
QIcon flash(const QColor& fill, const QColor& stroke, const QColor& panel, qreal ratio) {
    return MenuBarIcon::filled(
        fill,
        MenuBarIcon::contrast(stroke, panel) >= readable ? stroke : MenuBarIcon::inkFor(panel),
        ratio);
}

} // namespace

namespace MenuBarIcon {

QPainterPath arrow(const QRectF& rect) {
    static constexpr QPointF outline[] = {{0.035, 0.469}, {0.57, 0.289},  {0.473, 0.09},
                                          {0.934, 0.25},  {0.832, 0.801}, {0.727, 0.578},
                                          {0.246, 0.93}};
    // The 18 px square leaves 15 px for the outline's 0 to 1 coordinates, so the first point lands
    // at about (2.0, 8.5) and half the pen's width still fits within the image.
    const QRectF inner = rect.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);
    QPainterPath path;
    // The outline's y runs down from the top edge, as Qt's does.
    auto map = [&](const QPointF& p) {
        return QPointF(inner.left() + inner.width() * p.x(), inner.top() + inner.height() * p.y());
    };
    path.moveTo(map(outline[0]));
    for (size_t i = 1; i < std::size(outline); ++i)
        path.lineTo(map(outline[i]));
    path.closeSubpath();
    return path;
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor inkFor(const QColor& panel) {
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast(black, panel) >= contrast(white, panel) ? black : white;
}

QIcon progress(double fraction, const QColor& panel, qreal devicePixelRatio) {
    const QColor ink = inkFor(panel);
    return draw(devicePixelRatio, [&](QPainter& painter, const QRectF& rect) {
        const QPainterPath path = arrow(rect);
        if (fraction > 0) {
            painter.save();
            // The clip cuts the image's width, not the arrow's: 0.5 fills the left 9 px. It is
            // lifted before the stroke so that the outline stays whole.
            painter.setClipRect(
                QRectF(rect.topLeft(), QSizeF(rect.width() * fraction, rect.height())));
            painter.fillPath(path, ink);
            painter.restore();
        }
        painter.strokePath(path, outlinePen(ink));
    });
}

QIcon filled(const QColor& fill, const QColor& stroke, qreal devicePixelRatio) {
    return draw(devicePixelRatio, [&](QPainter& painter, const QRectF& rect) {
        const QPainterPath path = arrow(rect);
        painter.fillPath(path, fill);
        painter.strokePath(path, outlinePen(stroke));
    });
}

QIcon idle(const QColor& panel, qreal devicePixelRatio) {
    return progress(0, panel, devicePixelRatio);
}

QIcon complete(const QColor& panel, qreal devicePixelRatio) {
    return flash(QColor::fromRgbF(0.55f, 0.85f, 0.13f), QColor::fromRgbF(0.3f, 0.55f, 0.05f), panel,
                 devicePixelRatio);
}

QIcon failed(const QColor& panel, qreal devicePixelRatio) {
    return flash(QColor::fromRgbF(0.93f, 0.33f, 0.31f), QColor::fromRgbF(0.65f, 0.1f, 0.1f), panel,
                 devicePixelRatio);
}

QIcon recording(const QColor& panel, qreal devicePixelRatio) {
    return flash(QColor::fromRgbF(0.86f, 0.08f, 0.24f), QColor::fromRgbF(0.45f, 0.02f, 0.1f), panel,
                 devicePixelRatio);
}

int step(double fraction) {
    // NaN is tested first, as converting it to int is undefined. 0.4251 gives 8.502 and so step 8;
    // values above 1 stop at 20.
    if (std::isnan(fraction) || fraction <= 0)
        return 0;
    return int(std::floor(std::min(fraction, 1.0) * 20));
}

QString progressToolTip(double fraction) {
    return QString::asprintf("quonk: Uploading (%.2f%%)", fraction * 100);
}

} // namespace MenuBarIcon
