#include "quonk/imaging/SDRImage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTest>

namespace {

QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage gradient(QImage::Format format) {
    QImage image(64, 32, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, QColor::fromRgbF(x / 63.0f, y / 31.0f, 0.5f));
        }
    }
    return image;
}

} // namespace

class tst_SDRImage : public QObject {
    Q_OBJECT
private slots:
    void eightBitPassesUnchanged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("8-bit png") << encode(gradient(QImage::Format_RGB32), "png");
        QTest::newRow("8-bit png with alpha") << encode(gradient(QImage::Format_ARGB32), "png");
        QTest::newRow("not an image") << QByteArray("plain text, not a picture");
        QTest::newRow("empty") << QByteArray();
    }
    void eightBitPassesUnchanged() {
        QFETCH(QByteArray, bytes);
        const QByteArray out = SDRImage::plainSDR(bytes);
        QCOMPARE(out, bytes);
        QCOMPARE(out.constData(), bytes.constData());
    }

    void deepImageIsRedrawn_data() {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("16-bit") << QImage::Format_RGBA64;
        QTest::newRow("extended range") << QImage::Format_RGBA32FPx4;
    }
    void deepImageIsRedrawn() {
        QFETCH(QImage::Format, format);
        QImage deep = gradient(format);
        QVERIFY(SDRImage::isHDR(deep));
        // Qt writes 16-bit PNGs; the float image is judged directly.
        if (format == QImage::Format_RGBA64) {
            const QByteArray png = encode(deep, "png");
            const QByteArray out = SDRImage::plainSDR(png);
            QVERIFY(out != png);
            deep = QImage::fromData(png);
            QVERIFY(SDRImage::isHDR(deep));
            checkRedrawn(out, deep.size());
        } else {
            const auto out = SDRImage::redrawn(deep);
            QVERIFY(out);
            checkRedrawn(*out, deep.size());
        }
    }

private:
    void checkRedrawn(const QByteArray& png, QSize size) {
        QVERIFY(png.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(png, "png");
        QCOMPARE(image.size(), size);
        QCOMPARE(image.pixelFormat().redSize(), uchar(8));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        // Colours survive the redraw (white stays white in any RGB space).
        const QColor corner = image.pixelColor(image.width() - 1, image.height() - 1);
        QVERIFY(corner.red() > 200 && corner.green() > 200);
    }
};

QTEST_GUILESS_MAIN(tst_SDRImage)
#include "tst_SDRImage.moc"
