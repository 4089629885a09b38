// grim's PPM pictures read into pixels, and every header or length that is not
// such a picture refused.
#include "quonk/platform/wayland/PpmReader.h"

#include <QBuffer>
#include <QTest>

namespace {

// Takes a copy because QBuffer wants a byte array it may change. A refused picture comes back as a
// null image.
QImage read(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return PpmReader::read(buffer);
}

// Seven by two, each pixel different, its channels different: a wrong row
// length or channel order shows, in runs of four pixels and in what is left.
QImage sample() {
    // The largest values, at x 6 and y 1, are 241, 102 and 73, so no channel runs over 255.
    QImage image(7, 2, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x + 1, 100 * y + 2, 10 * (x + y) + 3));
    }
    return image;
}

// Three bytes a pixel in the order red, green, blue, with no padding between rows: 42 bytes for
// the sample.
QByteArray pixelsOf(const QImage& image) {
    QByteArray rgb;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            rgb += char(qRed(pixel));
            rgb += char(qGreen(pixel));
            rgb += char(qBlue(pixel));
        }
    }
    return rgb;
}

} // namespace

class tst_PpmReader : public QObject {
    Q_OBJECT
private slots:
    void pictures_data();
    void pictures();
    void refused_data();
    void refused();
};

void tst_PpmReader::pictures_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("as grim writes it") << QByteArray("P6\n7 2\n255\n");
    // Runs through every kind of whitespace, several in a row between the numbers but a single one
    // before the pixels.
    QTest::newRow("other whitespace") << QByteArray("P6 \t7\r\n 2\f\v255 ");
}

void tst_PpmReader::pictures() {
    QFETCH(QByteArray, header);
    const QImage image = read(header + pixelsOf(sample()));
    // Checked apart from the pixels, so that a reader giving another format fails by itself.
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image, sample());
}

void tst_PpmReader::refused_data() {
    const QByteArray pixels = pixelsOf(sample());
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("a PNG") << QByteArray("\x89PNG\r\n\x1a\n") + pixels;
    // 14 bytes are right for seven by two grey pixels, so only the magic can be the reason for
    // refusal.
    QTest::newRow("grey map") << QByteArray("P5\n7 2\n255\n") + pixels.left(14);
    // The pixels come twice because 16 bits need two bytes a channel; the length fits and the
    // depth alone is wrong.
    QTest::newRow("16 bits") << QByteArray("P6\n7 2\n65535\n") + pixels + pixels;
    QTest::newRow("other depth") << QByteArray("P6\n7 2\n254\n") + pixels;
    QTest::newRow("comment") << QByteArray("P6\n# grim\n7 2\n255\n") + pixels;
    // A lenient reader would take the 7 for the width and accept the rest.
    QTest::newRow("no whitespace after the magic") << QByteArray("P67 2\n255\n") + pixels;
    // The first pixel byte is 1, neither a digit nor whitespace, so the header has no proper end.
    QTest::newRow("no whitespace before the pixels") << QByteArray("P6\n7 2\n255") + pixels;
    QTest::newRow("header cut short") << QByteArray("P6\n7 2\n25");
    QTest::newRow("sign") << QByteArray("P6\n+7 2\n255\n") + pixels;
    QTest::newRow("no width") << QByteArray("P6\n0 2\n255\n");
    // The value is still 7; it is the number of digits that is refused.
    QTest::newRow("six digits") << QByteArray("P6\n000007 2\n255\n") + pixels;
    // One more than the widest allowed side, 32767, with all 98304 bytes present so that the
    // length is not at fault.
    QTest::newRow("too wide") << QByteArray("P6\n32768 1\n255\n") + QByteArray(3 * 32768, '\0');
    // Each side allowed, but more pixels than any set of displays has.
    QTest::newRow("too many pixels") << QByteArray("P6\n32767 32767\n255\n");
    // 41 bytes instead of 42; the next row has 43, so the length must match exactly.
    QTest::newRow("pixels missing") << QByteArray("P6\n7 2\n255\n") + pixels.chopped(1);
    QTest::newRow("bytes after the pixels") << QByteArray("P6\n7 2\n255\n") + pixels + '\n';
}

void tst_PpmReader::refused() {
    QFETCH(QByteArray, bytes);
    QVERIFY(read(bytes).isNull());
}

QTEST_GUILESS_MAIN(tst_PpmReader)
#include "tst_PpmReader.moc"
