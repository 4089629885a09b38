// The screenshot PNG writer: what it writes reads back as the same picture,
// with its density and colour space, and never larger than Qt's fastest PNG.
#include "quonk/platform/FastPng.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>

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
    void nothingToWrite();
};

void tst_FastPng::readsBack_data() {
    QTest::addColumn<QImage>("image");
    QTest::newRow("screen") << noise({640, 400}, QImage::Format_RGB32, false);
    QTest::newRow("one pixel") << noise({1, 1}, QImage::Format_RGB32, false);
    QTest::newRow("odd width") << noise({333, 7}, QImage::Format_RGB32, false);
    QTest::newRow("translucent") << noise({257, 31}, QImage::Format_ARGB32, true);
    QTest::newRow("translucent, premultiplied")
        << noise({257, 31}, QImage::Format_ARGB32_Premultiplied, true);
    QImage stitched = noise({300, 200}, QImage::Format_ARGB32_Premultiplied, false);
    stitched.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("stitched, in sRGB") << stitched;
    QImage dense = noise({64, 64}, QImage::Format_RGB32, false);
    dense.setDotsPerMeterX(7559);
    dense.setDotsPerMeterY(3780);
    QTest::newRow("192 by 96 dpi") << dense;
    QTest::newRow("grey, through Qt") << noise({50, 40}, QImage::Format_Grayscale8, false);
}

void tst_FastPng::readsBack() {
    QFETCH(QImage, image);
    const std::optional<QByteArray> png = FastPng::encode(image);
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

void tst_FastPng::nothingToWrite() {
    QVERIFY(!FastPng::encode(QImage()));
}

QTEST_GUILESS_MAIN(tst_FastPng)
#include "tst_FastPng.moc"
