// Which format the smart choice uploads for typical captures: the JPEG only
// when the picture is fully opaque and the JPEG is strictly smaller than the
// PNG that would be sent; text and flat colour stay PNG, photos go as JPEG.
#include "quonk/platform/FastPng.h"
#include "quonk/upload/ImageEncoding.h"
#include "quonk/upload/ImagingModule.h"
#include "quonk/upload/vips/ImagingFunctions.h"

#include <QColorSpace>
#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <limits>

namespace {

const std::atomic<qsizetype> unlimited{std::numeric_limits<qsizetype>::max()};

// Smooth gradients with noise, as a photo looks to an encoder.
void paintPhoto(QImage& image, QRect area, quint32 seed) {
    QRandomGenerator noise(seed);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int n = int(noise.bounded(24));
            row[x] = qRgb((x * 255 / image.width() + n) % 256, (y * 255 / image.height() + n) % 256,
                          (x + y + n) % 256);
        }
    }
}

QImage photo(QSize size, quint32 seed = 7) {
    QImage image(size, QImage::Format_RGB32);
    paintPhoto(image, image.rect(), seed);
    return image;
}

// Windows of text on a plain background.
QImage text(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QRect window = image.rect().adjusted(20, 20, -20, -20);
    painter.fillRect(window, Qt::white);
    for (int y = window.top() + 16, line = 0; y < window.bottom(); y += 16, ++line)
        painter.drawText(window.left() + 8, y,
                         QStringLiteral("%1 The quick brown fox jumps over the lazy dog, "
                                        "0123456789 times, and then some more words.")
                             .arg(line));
    return image;
}

QImage textBesidePhoto(QSize size) {
    QImage image = text(size);
    paintPhoto(image, QRect(size.width() / 2, 0, size.width() / 2, size.height()), 3);
    return image;
}

QImage gradient(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, size.width(), size.height());
    fill.setColorAt(0, QColor(20, 40, 120));
    fill.setColorAt(1, QColor(240, 180, 60));
    painter.fillRect(image.rect(), fill);
    return image;
}

QImage flat(QSize size, QColor colour = QColor(40, 90, 200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An ordinary desktop: two windows of text on a flat background.
QImage textWindows(QSize size) {
    QImage image = flat(size);
    QPainter painter(&image);
    const QSize window(size.width() * 2 / 5, size.height() * 3 / 4);
    for (const QPoint at : {QPoint(size.width() / 20, size.height() / 16),
                            QPoint(size.width() / 2, size.height() / 5)})
        painter.drawImage(at, text(window));
    return image;
}

// An empty desktop with a band of photo across it: rows that repeat the one
// above almost everywhere, and still a JPEG smaller than the PNG.
QImage flatWithBand(QSize size, int bandRows) {
    QImage image = flat(size);
    paintPhoto(image, QRect(0, size.height() / 2, size.width(), bandRows), 5);
    return image;
}

// A stitched desktop: displays of different heights leave a transparent corner.
QImage withGap(QImage image) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(
        QRect(image.width() / 2, image.height() * 3 / 4, image.width() / 2, image.height() / 4),
        Qt::transparent);
    return image;
}

} // namespace

class tst_SmartFormat : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void boundary_data();
    void boundary();
    void alwaysPng();
    void noJpegBelowItsFloor_data();
    void noJpegBelowItsFloor();
    void jpegStopsAtTheSizeToBeat_data();
    void jpegStopsAtTheSizeToBeat();
};

void tst_SmartFormat::choice_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("format");
    QTest::newRow("photo") << photo({640, 400}) << "jpg";
    QTest::newRow("large photo") << photo({1920, 1080}) << "jpg";
    QTest::newRow("text") << text({800, 600}) << "png";
    QTest::newRow("large text") << text({1920, 1080}) << "png";
    QTest::newRow("two text windows on a flat desktop") << textWindows({1920, 1080}) << "png";
    QTest::newRow("text beside a photo") << textBesidePhoto({1280, 800}) << "jpg";
    QTest::newRow("gradient") << gradient({1024, 768}) << "jpg";
    QTest::newRow("flat colour") << flat({1024, 768}) << "png";
    QTest::newRow("32x32 flat") << flat({32, 32}) << "png";
    // A PNG under the smallest possible JPEG: chosen without waiting for it.
    QTest::newRow("flat 4K screen") << flat({3840, 2160}) << "png";
    QTest::newRow("flat screen, a band of photo") << flatWithBand({1600, 1000}, 90) << "jpg";
    QTest::newRow("flat screen, a thin band of photo") << flatWithBand({1600, 1000}, 4) << "png";
    // Small pictures, where the JPEG's headers outweigh the pixels.
    QTest::newRow("one pixel") << photo({1, 1}) << "png";
    QTest::newRow("16x16 photo") << photo({16, 16}) << "png";
    QTest::newRow("odd size") << photo({333, 7}) << "jpg";
    QTest::newRow("stitched photo with a gap") << withGap(photo({1280, 800})) << "png";
    QImage inSrgb = photo({640, 400}).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    inSrgb.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("stitched photo in sRGB") << inSrgb << "jpg";
    QTest::newRow("grey photo") << photo({200, 100}).convertToFormat(QImage::Format_Grayscale8)
                                << "jpg";
    QTest::newRow("stitched photo, opaque")
        << photo({1280, 800}).convertToFormat(QImage::Format_ARGB32_Premultiplied) << "jpg";
}

void tst_SmartFormat::choice() {
    QFETCH(QImage, image);
    QFETCH(QString, format);
    const std::optional<ImageEncoding::Encoded> sent = ImageEncoding::forUpload(image, true);
    QVERIFY(sent);
    QCOMPARE(sent->extension, format);
    // Exactly the bytes of the full comparison: the PNG as written fast, or
    // the JPEG that jpegIfSmaller() makes of that PNG.
    const std::optional<QByteArray> png = FastPng::encode(image);
    QVERIFY(png);
    const std::optional<QByteArray> jpeg = ImageEncoding::jpegIfSmaller(*png);
    QCOMPARE(sent->data, format == u"jpg" ? jpeg.value_or(QByteArray()) : *png);
}

void tst_SmartFormat::boundary_data() {
    QTest::addColumn<QImage>("image");
    // The JPEG's size less the PNG's, as the fixture is made.
    QTest::addColumn<int>("jpegLarger");
    QTest::addColumn<QString>("format");
    // Sizes the fixtures were picked for: a byte either way decides.
    QTest::newRow("JPEG a byte smaller") << photo({31, 44}) << -1 << "jpg";
    QTest::newRow("equal size") << photo({14, 96}) << 0 << "png";
    QTest::newRow("JPEG a byte larger") << photo({24, 64}) << 1 << "png";
}

void tst_SmartFormat::boundary() {
    QFETCH(QImage, image);
    QFETCH(int, jpegLarger);
    QFETCH(QString, format);
    const std::optional<QByteArray> png = FastPng::encode(image);
    const ImagingFunctions* imaging = ImagingModule::functions();
    QVERIFY(png && imaging);
    const std::optional<QByteArray> jpeg = imaging->jpeg(image, unlimited);
    QVERIFY(jpeg);
    QCOMPARE(jpeg->size() - png->size(), jpegLarger);
    const std::optional<ImageEncoding::Encoded> sent = ImageEncoding::forUpload(image, true);
    QVERIFY(sent);
    QCOMPARE(sent->extension, format);
    QCOMPARE(sent->data, format == u"jpg" ? *jpeg : *png);
}

void tst_SmartFormat::alwaysPng() {
    const QImage image = photo({640, 400});
    const std::optional<ImageEncoding::Encoded> sent = ImageEncoding::forUpload(image, false);
    QVERIFY(sent);
    QCOMPARE(sent->extension, QStringLiteral("png"));
    QCOMPARE(QImage::fromData(sent->data, "PNG").convertToFormat(image.format()), image);
    QVERIFY(!ImageEncoding::forUpload(QImage(), true));
}

// The choice skips the JPEG when the PNG is no larger than this floor, so no
// JPEG may ever come out below it: flat colour is the cheapest to encode.
void tst_SmartFormat::noJpegBelowItsFloor_data() {
    QTest::addColumn<QImage>("image");
    QTest::newRow("one pixel") << flat({1, 1});
    QTest::newRow("9x9") << flat({9, 9});
    QTest::newRow("flat 4K screen") << flat({3840, 2160});
    QTest::newRow("black, odd size") << flat({1001, 333}, Qt::black);
    QTest::newRow("photo") << photo({640, 400});
}

void tst_SmartFormat::noJpegBelowItsFloor() {
    QFETCH(QImage, image);
    const ImagingFunctions* imaging = ImagingModule::functions();
    QVERIFY(imaging);
    const std::optional<QByteArray> jpeg = imaging->jpeg(image, unlimited);
    QVERIFY(jpeg);
    QVERIFY2(jpeg->size() >= imaging->smallestJpeg(image.size()),
             qPrintable(QStringLiteral("%1 bytes under a floor of %2")
                            .arg(jpeg->size())
                            .arg(imaging->smallestJpeg(image.size()))));
}

// The JPEG beside the PNG gives up once it can no longer be the smaller;
// stopped at any point, the encoder is fine for the next picture.
void tst_SmartFormat::jpegStopsAtTheSizeToBeat_data() {
    QTest::addColumn<QImage>("image");
    // The size to beat: this share of the whole JPEG's size, plus bytes.
    QTest::addColumn<double>("share");
    QTest::addColumn<qsizetype>("plus");
    QTest::addColumn<bool>("written");
    const QImage large = photo({1920, 1080});
    QTest::newRow("a byte larger") << large << 1.0 << qsizetype(1) << true;
    QTest::newRow("its own size") << large << 1.0 << qsizetype(0) << false;
    QTest::newRow("a byte smaller") << large << 1.0 << qsizetype(-1) << false;
    QTest::newRow("halfway") << large << 0.5 << qsizetype(0) << false;
    QTest::newRow("at the first write") << large << 0.0 << qsizetype(1) << false;
    QTest::newRow("small, its own size") << photo({31, 44}) << 1.0 << qsizetype(0) << false;
}

void tst_SmartFormat::jpegStopsAtTheSizeToBeat() {
    QFETCH(QImage, image);
    QFETCH(double, share);
    QFETCH(qsizetype, plus);
    QFETCH(bool, written);
    const ImagingFunctions* imaging = ImagingModule::functions();
    QVERIFY(imaging);
    const std::optional<QByteArray> whole = imaging->jpeg(image, unlimited);
    QVERIFY(whole);
    const std::atomic<qsizetype> sizeToBeat{qsizetype(double(whole->size()) * share) + plus};
    const std::optional<QByteArray> jpeg = imaging->jpeg(image, sizeToBeat);
    QCOMPARE(jpeg.has_value(), written);
    if (jpeg)
        QCOMPARE(*jpeg, *whole);
    QCOMPARE(imaging->jpeg(image, unlimited), whole);
}

QTEST_MAIN(tst_SmartFormat)
#include "tst_SmartFormat.moc"
