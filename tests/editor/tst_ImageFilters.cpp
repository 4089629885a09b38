// The redaction filters: a pixelated block holds only its mean, and a blurred
// area keeps nothing finer than its block means, so what was under it cannot
// be worked back out.
#include "quonk/editor/ImageFilters.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

namespace {

QImage noise(QSize size, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xff000000 | random.generate();
    }
    return image;
}

// The mean of the picture's pixels in one block, worked out apart from the filter.
QRgb mean(const QImage& picture, QRect block) {
    double r = 0, g = 0, b = 0;
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const double n = double(block.width()) * block.height();
    return qRgb(qRound(r / n), qRound(g / n), qRound(b / n));
}

} // namespace

class tst_ImageFilters : public QObject {
    Q_OBJECT
private slots:
    void pixelateHoldsOnlyBlockMeans_data();
    void pixelateHoldsOnlyBlockMeans();
    void blurKeepsNothingFinerThanItsBlocks();
    void blurHidesTheBlocks();
};

void tst_ImageFilters::pixelateHoldsOnlyBlockMeans_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("block");
    QTest::addColumn<QRect>("kept");
    QTest::newRow("whole blocks") << QRect(10, 20, 48, 36) << 12 << QRect(10, 20, 48, 36);
    QTest::newRow("partial blocks at the right and bottom")
        << QRect(3, 5, 50, 29) << 12 << QRect(3, 5, 50, 29);
    QTest::newRow("clipped to the picture") << QRect(90, 70, 40, 40) << 12 << QRect(90, 70, 30, 30);
    QTest::newRow("one pixel blocks keep the picture")
        << QRect(0, 0, 8, 8) << 1 << QRect(0, 0, 8, 8);
    QTest::newRow("a block larger than the area") << QRect(5, 5, 7, 4) << 12 << QRect(5, 5, 7, 4);
}

void tst_ImageFilters::pixelateHoldsOnlyBlockMeans() {
    QFETCH(QRect, area);
    QFETCH(int, block);
    QFETCH(QRect, kept);
    const QImage picture = noise({120, 100}, 7);
    const QImage patch = ImageFilters::pixelate(picture, area, block);
    QCOMPARE(patch.size(), kept.size());
    for (int top = 0; top < kept.height(); top += block) {
        for (int left = 0; left < kept.width(); left += block) {
            const QRect cell = QRect(left, top, block, block).intersected(QRect({}, kept.size()));
            const QRgb expected = mean(picture, cell.translated(kept.topLeft()));
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    QCOMPARE(patch.pixel(x, y), expected);
        }
    }
}

void tst_ImageFilters::blurKeepsNothingFinerThanItsBlocks() {
    // Text, and the flat block means of the same picture: the blur cannot tell them apart.
    QImage text(160, 64, QImage::Format_RGB32);
    text.fill(Qt::white);
    {
        QPainter painter(&text);
        QFont font;
        font.setPixelSize(20);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(text.rect(), Qt::AlignCenter, QStringLiteral("hunter2 4111"));
    }
    const QRect area = text.rect();
    QImage means = ImageFilters::pixelate(text, area, ImageFilters::blurBlock);
    QVERIFY(means != text.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(ImageFilters::blur(text, area), ImageFilters::blur(means, area));
}

void tst_ImageFilters::blurHidesTheBlocks() {
    // A hard edge between two blocks comes out as a ramp, not a step.
    QImage picture(64, 16, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter(&picture).fillRect(32, 0, 32, 16, Qt::white);
    const QImage blurred = ImageFilters::blur(picture, picture.rect());
    QCOMPARE(blurred.size(), picture.size());
    int steps = 0;
    for (int x = 1; x < blurred.width(); ++x)
        steps += qGray(blurred.pixel(x, 8)) != qGray(blurred.pixel(x - 1, 8));
    QVERIFY2(steps > 16, qPrintable(QString::number(steps)));
    for (int x = 1; x < blurred.width(); ++x)
        QVERIFY(std::abs(qGray(blurred.pixel(x, 8)) - qGray(blurred.pixel(x - 1, 8))) < 32);
}

QTEST_MAIN(tst_ImageFilters)
#include "tst_ImageFilters.moc"
