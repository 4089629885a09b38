// The smart JPEG choice for a screenshot (decode, opacity scan, encode,
// compare) against `vips jpegsave` at Q95 of the same PNG, in the same run.
// Run by hand: bench_smart_jpeg [runs]
#include "quonk/upload/ImageEncoding.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Windows, text and a photo: what a desktop screenshot holds. Opaque, with an
// alpha channel, so the scan has to look at every pixel.
QImage screenshot(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    QRandomGenerator random(42);
    for (int i = 0; i < 40; ++i) {
        const QRect window(int(random.bounded(width)), int(random.bounded(height)),
                           300 + int(random.bounded(900)), 200 + int(random.bounded(600)));
        painter.fillRect(window, QColor::fromHsv(int(random.bounded(360)), 40, 250));
        painter.setPen(Qt::black);
        for (int line = 0; line < window.height() / 18; ++line)
            painter.drawText(
                window.adjusted(8, 8 + line * 18, -8, 0).topLeft() + QPoint(0, 12),
                QStringLiteral("The quick brown fox jumps over the lazy dog %1").arg(line));
    }
    const QRect photo(width / 8, height / 6, width / 3, height / 3);
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = photo.left(); x <= photo.right(); ++x) {
            const int n = int(random.bounded(30));
            row[x] = qRgb((x / 7 + n) % 256, (y / 5 + n) % 256, (x + y) / 11 % 256);
        }
    }
    return image;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    for (const QSize size : {QSize(3840, 2160), QSize(6720, 2160)}) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        screenshot(size.width(), size.height()).save(&buffer, "PNG");
        const QString input = dir.filePath(QStringLiteral("shot.png"));
        QFile file(input);
        file.open(QIODevice::WriteOnly);
        file.write(png);
        file.close();

        QList<double> smart;
        QList<double> vips;
        qsizetype jpegSize = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto jpeg = ImageEncoding::jpegIfSmaller(png);
            smart << timer.nsecsElapsed() / 1e6;
            jpegSize = jpeg ? jpeg->size() : 0;

            timer.restart();
            QProcess::execute(
                QStringLiteral("vips"),
                {"jpegsave", input, dir.filePath(QStringLiteral("out.jpg")), "--Q", "95"});
            vips << timer.nsecsElapsed() / 1e6;
        }
        std::printf("%dx%d: PNG %lld bytes, JPEG %lld bytes; smart choice median %.1f ms, vips "
                    "jpegsave median %.1f ms, ratio %.2f\n",
                    size.width(), size.height(), qlonglong(png.size()), qlonglong(jpegSize),
                    median(smart), median(vips), median(smart) / median(vips));
    }
    return 0;
}
