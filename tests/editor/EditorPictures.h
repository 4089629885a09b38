#pragma once

// What the end-to-end tests of the editor share: a screen whose every pixel
// tells where it is, the marks they draw (in the capture's pixels), and the
// check of the uploaded picture against the capture.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTest>
#include <optional>

namespace EditorPictures {

// Red and green say x and y, blue their high bits: one pixel gives its place.
inline QRgb patternAt(int x, int y) {
    return qRgb(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4));
}

inline QPoint placeOf(QRgb pixel) {
    return {qRed(pixel) | ((qBlue(pixel) & 15) << 8), qGreen(pixel) | ((qBlue(pixel) >> 4) << 8)};
}

inline QImage pattern(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, patternAt(x, y));
    return picture;
}

// Where `shown` (the part of the pattern from `shownAt`) is on `screen`, from
// the pattern pixel at `probe`; none if the screen does not show exactly it
// there, one for one, and no more of the pattern beside it.
inline std::optional<QPoint> findShown(const QImage& screen, const QImage& shown, QPoint shownAt,
                                       QPoint probe) {
    const QPoint origin = probe - (placeOf(screen.pixel(probe)) - shownAt);
    if (screen.copy(QRect(origin, shown.size())) != shown)
        return std::nullopt;
    const int row = shown.height() / 2;
    for (const int x : {-1, shown.width()}) {
        const QPoint beside = origin + QPoint(x, row);
        if (screen.rect().contains(beside) &&
            screen.pixel(beside) == patternAt(shownAt.x() + x, shownAt.y() + row))
            return std::nullopt;
    }
    return origin;
}

// The mean of a block, rounded as the filter rounds it.
inline QRgb blockMean(const QImage& picture, QRect block) {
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

// The tools' default colour and width, in device pixels.
inline constexpr QRgb red = qRgb(230, 30, 30);
inline constexpr int lineWidth = 4;
inline constexpr int pixelBlock = 12;

// What the tests draw, in the pixels of the picture the editor shows. Every
// coordinate is even, so that it is a whole logical pixel at scale 2 too.
struct Drawing {
    QRect box{QPoint(20, 20), QPoint(120, 90)};
    QPoint arrowFrom{150, 230};
    QPoint arrowTo{300, 130};
    QPoint textAt{360, 40};
    QRect pixelated{QPoint(400, 260), QPoint(519, 379)};

    Drawing translated(QPoint offset) const {
        return {box.translated(offset), arrowFrom + offset, arrowTo + offset, textAt + offset,
                pixelated.translated(offset)};
    }
    QRect textArea() const { return {textAt, QSize(200, 60)}; }
};

// The pixels of a pixelated area that are not its block's mean.
inline int offMeans(const QImage& uploaded, const QImage& capture, QRect area) {
    int off = 0;
    for (int top = area.top(); top <= area.bottom(); top += pixelBlock)
        for (int left = area.left(); left <= area.right(); left += pixelBlock) {
            const QRect block = QRect(left, top, pixelBlock, pixelBlock).intersected(area);
            const QRgb mean = blockMean(capture, block);
            for (int y = block.top(); y <= block.bottom(); ++y)
                for (int x = block.left(); x <= block.right(); ++x)
                    off += uploaded.pixel(x, y) != mean;
        }
    return off;
}

// The uploaded picture is the capture with the drawing's marks: a red
// rectangle, a red arrow, text, the pixelated area holding only the means of
// its blocks, and every other pixel as captured.
inline void compareMarked(const QImage& uploaded, const QImage& capture, const Drawing& d) {
    QCOMPARE(uploaded.size(), capture.size());
    QCOMPARE(uploaded.pixel(d.box.center().x(), d.box.top()), red);
    QCOMPARE(uploaded.pixel(d.box.left(), d.box.center().y()), red);
    QCOMPARE(uploaded.pixel(d.box.center()), capture.pixel(d.box.center()));
    QCOMPARE(uploaded.pixel((d.arrowFrom + d.arrowTo) / 2), red);
    int inked = 0;
    const QRect text = d.textArea();
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            inked += uploaded.pixel(x, y) != capture.pixel(x, y);
    QVERIFY2(inked > 100, qPrintable(QString::number(inked)));
    QCOMPARE(offMeans(uploaded, capture, d.pixelated), 0);
    const int arrowReach = lineWidth * 4 + 8 + 4;
    const QRegion marked = QRegion(d.box.adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth)) +
                           QRect(d.arrowFrom, d.arrowTo)
                               .normalized()
                               .adjusted(-arrowReach, -arrowReach, arrowReach, arrowReach) +
                           text.adjusted(-10, -10, 10, 10) + d.pixelated;
    int changed = 0;
    for (int y = 0; y < capture.height(); ++y)
        for (int x = 0; x < capture.width(); ++x)
            changed +=
                !marked.contains(QPoint(x, y)) && uploaded.pixel(x, y) != capture.pixel(x, y);
    QCOMPARE(changed, 0);
}

} // namespace EditorPictures
