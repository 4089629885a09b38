#include "quonk/capture/DesktopDisplays.h"
#include "quonk/capture/DesktopStitch.h"

#include <QBuffer>
#include <QColorSpace>
#include <QTest>
#include <limits>

using Pieces = QList<DesktopStitch::Piece>;
using Rects = QList<QRectF>;

namespace {

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Top-down canvas rectangle to the bottom-up one a drawing context uses.
QRectF bottomUp(const QRectF& rect, int canvasHeight) {
    return QRectF(rect.x(), canvasHeight - rect.bottom(), rect.width(), rect.height());
}

} // namespace

class tst_DesktopStitch : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void stitchedPixels();
    void colourSpaceOfTheFirstPicture();
    void noPicture();
    void chooseDisplays_data();
    void chooseDisplays();
};

void tst_DesktopStitch::layout_data() {
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<QSize>("canvas");
    // Bottom-up, as a drawing context with its origin at the bottom left sees them.
    QTest::addColumn<Rects>("targets");

    QTest::newRow("two displays at density 2")
        << Pieces{{filled(2880, 1800, Qt::red), QRectF(0, 0, 1440, 900)},
                  {filled(3840, 2160, Qt::blue), QRectF(1440, 0, 1920, 1080)}}
        << QSize(6720, 2160) << Rects{QRectF(0, 360, 2880, 1800), QRectF(2880, 0, 3840, 2160)};
    QTest::newRow("display above the primary one")
        << Pieces{{filled(1280, 800, Qt::red), QRectF(0, 0, 1280, 800)},
                  {filled(1024, 768, Qt::blue), QRectF(100, -768, 1024, 768)}}
        << QSize(1280, 1568) << Rects{QRectF(0, 0, 1280, 800), QRectF(100, 800, 1024, 768)};
    QTest::newRow("mixed densities are drawn at the highest")
        << Pieces{{filled(1280, 800, Qt::red), QRectF(0, 0, 1280, 800)},
                  {filled(2880, 1800, Qt::blue), QRectF(1280, 0, 1440, 900)}}
        << QSize(5440, 1800) << Rects{QRectF(0, 200, 2560, 1600), QRectF(2560, 0, 2880, 1800)};
    QTest::newRow("aspect off by more than 2 % puts all side by side at scale 1")
        << Pieces{{filled(1280, 800, Qt::red), QRectF(0, 0, 1280, 800)},
                  {filled(1000, 1000, Qt::blue), QRectF(1280, 0, 1920, 1080)}}
        << QSize(2280, 1000) << Rects{QRectF(0, 200, 1280, 800), QRectF(1280, 0, 1000, 1000)};
    QTest::newRow("aspect off by less than 2 % keeps the bounds")
        << Pieces{{filled(1300, 800, Qt::red), QRectF(0, 0, 1280, 800)},
                  {filled(1920, 1080, Qt::blue), QRectF(1280, 0, 1920, 1080)}}
        << QSize(3250, 1097) << Rects{};
    QTest::newRow("bounds that are not a number count as a mismatch")
        << Pieces{{filled(1280, 800, Qt::red),
                   QRectF(0, 0, std::numeric_limits<double>::quiet_NaN(), 800)}}
        << QSize(1280, 800) << Rects{QRectF(0, 0, 1280, 800)};
    QTest::newRow("one display") << Pieces{{filled(1280, 800, Qt::red), QRectF(50, 50, 1280, 800)}}
                                 << QSize(1280, 800) << Rects{QRectF(0, 0, 1280, 800)};
}

void tst_DesktopStitch::layout() {
    QFETCH(Pieces, pieces);
    QFETCH(QSize, canvas);
    QFETCH(Rects, targets);

    const std::optional<DesktopStitch::Layout> layout = DesktopStitch::layout(pieces);
    QVERIFY(layout);
    QCOMPARE(layout->canvas, canvas);
    QCOMPARE(layout->targets.size(), pieces.size());
    for (qsizetype i = 0; i < targets.size(); ++i)
        QCOMPARE(bottomUp(layout->targets[i], canvas.height()), targets[i]);
}

void tst_DesktopStitch::stitchedPixels() {
    const Pieces pieces{{filled(2880, 1800, Qt::red), QRectF(0, 0, 1440, 900)},
                        {filled(3840, 2160, Qt::blue), QRectF(1440, 0, 1920, 1080)}};
    const std::optional<QImage> image = DesktopStitch::stitch(pieces);
    QVERIFY(image);
    QCOMPARE(image->size(), QSize(6720, 2160));
    QVERIFY(image->hasAlphaChannel());
    // The strip below the shorter first display stays transparent, and so
    // does it after the round trip through PNG.
    QImage png;
    QVERIFY(png.loadFromData([&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image->save(&buffer, "PNG");
        return bytes;
    }()));
    for (const QImage& picture : {*image, png}) {
        QCOMPARE(qAlpha(picture.pixel(0, 2159)), 0);
        QCOMPARE(qAlpha(picture.pixel(2879, 1800)), 0);
        QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(2879, 1799), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(2880, 2159), QColor(Qt::blue));
        QCOMPARE(picture.pixelColor(6719, 0), QColor(Qt::blue));
    }
}

void tst_DesktopStitch::colourSpaceOfTheFirstPicture() {
    QImage p3 = filled(100, 100, Qt::red);
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const std::optional<QImage> tagged = DesktopStitch::stitch(
        {{p3, QRectF(0, 0, 100, 100)}, {filled(100, 100, Qt::blue), QRectF(100, 0, 100, 100)}});
    QVERIFY(tagged);
    QCOMPARE(tagged->colorSpace(), QColorSpace(QColorSpace::DisplayP3));

    const std::optional<QImage> untagged =
        DesktopStitch::stitch({{filled(100, 100, Qt::red), QRectF(0, 0, 100, 100)},
                               {filled(100, 100, Qt::blue), QRectF(100, 0, 100, 100)}});
    QVERIFY(untagged);
    QCOMPARE(untagged->colorSpace(), QColorSpace(QColorSpace::SRgb));
}

void tst_DesktopStitch::noPicture() {
    QVERIFY(!DesktopStitch::stitch({}));
    // A canvas too large to address.
    QVERIFY(!DesktopStitch::stitch({{filled(2, 1, Qt::red), QRectF(0, 0, 2, 1)},
                                    {filled(2, 1, Qt::red), QRectF(4e9, 0, 2, 1)}}));
}

void tst_DesktopStitch::chooseDisplays_data() {
    QTest::addColumn<DesktopMode>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("primary");
    QTest::addColumn<int>("underMouse");
    QTest::addColumn<QList<int>>("chosen");

    QTest::newRow("all, two displays") << DesktopMode::all << 2 << 0 << 1 << QList<int>{0, 1};
    QTest::newRow("all, one display is main") << DesktopMode::all << 1 << 0 << 0 << QList<int>{0};
    QTest::newRow("all, none") << DesktopMode::all << 0 << -1 << -1 << QList<int>{};
    QTest::newRow("main") << DesktopMode::main << 3 << 2 << 0 << QList<int>{2};
    QTest::newRow("mouse on the second") << DesktopMode::mouse << 2 << 0 << 1 << QList<int>{1};
    QTest::newRow("mouse outside every display")
        << DesktopMode::mouse << 2 << 1 << -1 << QList<int>{1};
    QTest::newRow("mouse, no primary") << DesktopMode::mouse << 2 << -1 << -1 << QList<int>{0};
}

void tst_DesktopStitch::chooseDisplays() {
    QFETCH(DesktopMode, mode);
    QFETCH(int, count);
    QFETCH(int, primary);
    QFETCH(int, underMouse);
    QFETCH(QList<int>, chosen);
    QCOMPARE(
        DesktopDisplays::choose(mode, count, primary,
                                underMouse < 0 ? std::nullopt : std::optional<int>(underMouse)),
        chosen);
}

QTEST_MAIN(tst_DesktopStitch)
#include "tst_DesktopStitch.moc"
