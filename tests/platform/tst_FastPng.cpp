// The screenshot PNG writer: what it writes reads back as the same picture,
// with its density and colour space, and never larger than Qt's fastest PNG;
// written in parts on several cores, it is the same picture and hardly larger.
#include "quonk/platform/FastPng.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <cstring>

namespace {

QImage noise(QSize size, QImage::Format format, bool translucent) {
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 value = random.generate();
            const int alpha = translucent ? int(value >> 24) : 255;
            // Rows that repeat, as windows do, between rows of noise.
            row[x] = y % 3 == 0
                         ? qRgba(x % 256, 40, 200, alpha)
                         : qRgba(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff, alpha);
        }
    }
    return image.convertToFormat(format);
}

// Bands of noise between bands of rows that repeat the row above, long and
// short, one at the top and one ending the picture.
QImage banded(QSize size, QImage::Format format) {
    QImage image = noise(size, format, format != QImage::Format_RGB32);
    const QList<QPair<int, int>> repeats{
        {0, 40}, {60, 65}, {100, 300}, {size.height() - 50, size.height()}};
    for (const auto& [first, end] : repeats) {
        for (int y = std::max(first, 1); y < end; ++y)
            std::memcpy(image.scanLine(y), image.constScanLine(first),
                        size_t(image.bytesPerLine()));
    }
    return image;
}

QByteArray qtFastest(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

} // namespace

class tst_FastPng : public QObject {
    Q_OBJECT
private slots:
    void readsBack_data();
    void readsBack();
    void partsCostLittle();
    void nothingToWrite();
};

void tst_FastPng::readsBack_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("cores");
    QTest::newRow("screen") << noise({640, 400}, QImage::Format_RGB32, false) << 1;
    QTest::newRow("one pixel") << noise({1, 1}, QImage::Format_RGB32, false) << 4;
    QTest::newRow("odd width") << noise({333, 7}, QImage::Format_RGB32, false) << 1;
    QTest::newRow("translucent") << noise({257, 31}, QImage::Format_ARGB32, true) << 1;
    QTest::newRow("translucent, premultiplied")
        << noise({257, 31}, QImage::Format_ARGB32_Premultiplied, true) << 1;
    QImage stitched = noise({300, 200}, QImage::Format_ARGB32_Premultiplied, false);
    stitched.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("stitched, in sRGB") << stitched << 1;
    QImage dense = noise({64, 64}, QImage::Format_RGB32, false);
    dense.setDotsPerMeterX(7559);
    dense.setDotsPerMeterY(3780);
    QTest::newRow("192 by 96 dpi") << dense << 1;
    QTest::newRow("grey, through Qt") << noise({50, 40}, QImage::Format_Grayscale8, false) << 1;
    // Large enough for parts: noise rows end their parts in stored and
    // compressed blocks alike.
    QTest::newRow("screen, two parts") << noise({1500, 1100}, QImage::Format_RGB32, false) << 2;
    QTest::newRow("screen, three parts of odd rows")
        << noise({1601, 1403}, QImage::Format_RGB32, false) << 3;
    QTest::newRow("translucent, two parts") << noise({1200, 900}, QImage::Format_ARGB32, true) << 2;
    QImage flat(2000, 1200, QImage::Format_RGB32);
    flat.fill(QColor(0x33, 0x33, 0x33));
    QTest::newRow("flat, two parts") << flat << 2;
    // Rows that repeat the row above are written apart from the rest.
    QTest::newRow("bands") << banded({2000, 700}, QImage::Format_RGB32) << 1;
    QTest::newRow("bands, three parts") << banded({2000, 1300}, QImage::Format_RGB32) << 3;
    QTest::newRow("bands, translucent") << banded({65, 400}, QImage::Format_ARGB32) << 1;
    QTest::newRow("bands, two zeros left of a row") << banded({87, 400}, QImage::Format_RGB32) << 1;
    QTest::newRow("bands, too narrow") << banded({60, 400}, QImage::Format_RGB32) << 1;
}

void tst_FastPng::readsBack() {
    QFETCH(QImage, image);
    QFETCH(int, cores);
    const std::optional<QByteArray> png = FastPng::encode(image, cores);
    QVERIFY(png);
    QBuffer buffer;
    buffer.setData(*png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QImage read = reader.read();
    QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(read.hasAlphaChannel(), image.hasAlphaChannel());
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : image.format();
    QCOMPARE(read.convertToFormat(format), image.convertToFormat(format));
    QCOMPARE(read.dotsPerMeterX(), image.dotsPerMeterX());
    QCOMPARE(read.dotsPerMeterY(), image.dotsPerMeterY());
    QCOMPARE(read.colorSpace(), image.colorSpace());
    QVERIFY(png->size() <= qtFastest(image).size());
}

// Each part starts without the ones before it to refer to; that must cost
// next to nothing on a screen of windows.
void tst_FastPng::partsCostLittle() {
    QImage screen(1920, 1200, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        for (int y = 16; y < screen.height(); y += 16)
            painter.drawText(8, y,
                             QStringLiteral("Row %1 of a window of text, ").arg(y).repeated(12));
        painter.drawImage(960, 600, noise({900, 560}, QImage::Format_RGB32, false));
    }
    const std::optional<QByteArray> whole = FastPng::encode(screen, 1);
    const std::optional<QByteArray> parts = FastPng::encode(screen, 4);
    QVERIFY(whole && parts);
    QVERIFY(*parts != *whole);
    QCOMPARE(QImage::fromData(*parts, "png").convertToFormat(QImage::Format_RGB32), screen);
    QVERIFY2(
        parts->size() <= whole->size() * 1.002,
        qPrintable(QStringLiteral("%1 in parts, %2 whole").arg(parts->size()).arg(whole->size())));
}

void tst_FastPng::nothingToWrite() {
    QVERIFY(!FastPng::encode(QImage()));
}

QTEST_MAIN(tst_FastPng)
#include "tst_FastPng.moc"
