#include "AppIcon.h"

#include "quonk/menubar/MenuBarIcon.h"

#include <QPainter>

namespace {

// Drawn in the tray's own units, MenuBarIcon::size square.
constexpr qreal corner = 4;
constexpr qreal strokeWidth = 1;
const char tile[] = "#2b2b2b";
const char fill[] = "#8cd921";
const char stroke[] = "#4d8c0d";
const char symbolicInk[] = "#2e3436";

QRectF box() {
    return QRectF(0, 0, MenuBarIcon::size, MenuBarIcon::size);
}

QByteArray number(qreal value) {
    return QByteArray::number(value, 'f', 3);
}

QByteArray svgPath(const QPainterPath& path) {
    QByteArray data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            data += " M";
        else if (e.isLineTo())
            data += " L";
        else if (e.isCurveTo())
            data += " C";
        data += ' ' + number(e.x) + ' ' + number(e.y);
    }
    return data.trimmed() + " Z";
}

QByteArray svg(const QByteArray& pixels, const QByteArray& body) {
    const QByteArray side = QByteArray::number(MenuBarIcon::size);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + pixels + "\" height=\"" + pixels +
           "\" viewBox=\"0 0 " + side + ' ' + side + "\">\n" + body + "</svg>\n";
}

} // namespace

namespace AppIcon {

QImage picture(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixels / box().width(), pixels / box().height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(tile));
    painter.drawRoundedRect(box(), corner, corner);
    QPen pen{QColor(stroke), strokeWidth};
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(QColor(fill));
    painter.drawPath(MenuBarIcon::arrow(box()));
    painter.end();
    return image;
}

QByteArray scalableSvg() {
    const QByteArray side = number(box().width());
    return svg("128", "  <rect width=\"" + side + "\" height=\"" + side + "\" rx=\"" +
                          number(corner) + "\" fill=\"" + tile + "\"/>\n  <path d=\"" +
                          svgPath(MenuBarIcon::arrow(box())) + "\" fill=\"" + fill +
                          "\" stroke=\"" + stroke + "\" stroke-width=\"" + number(strokeWidth) +
                          "\" stroke-linejoin=\"round\"/>\n");
}

QByteArray symbolicSvg() {
    return svg("16", "  <path d=\"" + svgPath(MenuBarIcon::arrow(box())) + "\" fill=\"" +
                         symbolicInk + "\"/>\n");
}

} // namespace AppIcon
