/*
 * Checks two steps on image bytes: recognising accepted formats by their first bytes, and turning
 * deep images into plain 8-bit PNGs while leaving all other input alone. The test images come from
 * one gradient encoded in memory, whose known corner colour lets the redraw be judged without a
 * stored picture.
 */
#include "QuonkKit/ImageSniffer.h"
#include "QuonkKit/SDRImage.h"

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

// Red rises from 0 to 1 across the 64 columns and green down the 32 rows, so the last pixel (63,
// 31) is 63/63, 31/31, 0.5: full red and green, which checkRedrawn looks for.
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

class ImageChecksTest : public QObject {
    Q_OBJECT
private slots:
    void sniff_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        // Binary rows give their length, since a QByteArray made from a bare literal stops at the
        // first zero byte; the TIFF row would shrink to its first 3 bytes.
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\nrest", 12) << true;
        QTest::newRow("png prefix only") << QByteArray("\x89PNG", 4) << false;
        QTest::newRow("jpeg bare") << QByteArray("\xff\xd8\xff", 3) << true;
        QTest::newRow("jpeg short") << QByteArray("\xff\xd8", 2) << false;
        QTest::newRow("gif87a") << QByteArray("GIF87a") << true;
        QTest::newRow("gif89a") << QByteArray("GIF89a...") << true;
        QTest::newRow("gif88a") << QByteArray("GIF88a") << false;
        QTest::newRow("webp") << QByteArray("RIFF\x01\x02\x03\x04WEBPVP8 ", 16) << true;
        QTest::newRow("wave") << QByteArray("RIFF\x01\x02\x03\x04WAVE") << false;
        // 11 bytes, one short of the 12 that a RIFF header with its WEBP tag takes up.
        QTest::newRow("riff short") << QByteArray("RIFF1234WEB") << false;
        QTest::newRow("tiff") << QByteArray("II*\x00\x08\x00\x00\x00", 8) << false;
        QTest::newRow("bmp") << QByteArray("BM6\x00\x00\x00", 6) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void sniff() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(ImageSniffer::isAccepted(bytes), accepted);
    }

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
        // Equal data pointers show that the same shared buffer came back, not an equal copy or a
        // re-encoded image.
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
            // Decoding the PNG again proves that the file kept its depth; otherwise plainSDR would
            // have had nothing to redraw.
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
    // Shared by both branches above. Being a plain private method and not a slot, it is not run as
    // a test of its own.
    void checkRedrawn(const QByteArray& png, QSize size) {
        QVERIFY(png.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(png, "png");
        QCOMPARE(image.size(), size);
        QCOMPARE(image.pixelFormat().redSize(), uchar(8));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        // Colours survive the redraw (white stays white in any RGB space).
        const QColor corner = image.pixelColor(image.width() - 1, image.height() - 1);
        // The source corner is 255 in red and green; the threshold of 200 leaves room for the
        // conversion to Display P3.
        QVERIFY(corner.red() > 200 && corner.green() > 200);
    }
};

QTEST_GUILESS_MAIN(ImageChecksTest)
#include "tst_ImageChecks.moc"
