#pragma once

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>

// An ordinary desktop as the capture benchmarks show it: a flat background
// with two windows of text (this repository's README), drawn the same way on
// X11 and on sway.
inline QImage ordinaryDesktop(QSize size, const QString& textFile) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(58, 110, 140));
    QFile file(textFile);
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    QPainter painter(&image);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    const QList<QRect> windows{{180, 140, 1700, 1500}, {2050, 420, 1600, 1550}};
    for (const QRect& window : windows) {
        painter.fillRect(window.adjusted(0, 0, 0, -(window.height() - 28)), QColor(220, 220, 220));
        painter.fillRect(window.adjusted(0, 28, 0, 0), Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(window.adjusted(12, 36, -12, -8), Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter.end();
    return image;
}
