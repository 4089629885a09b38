// Cutting one output out of the portal's full-desktop shot, for layouts of
// outputs with different scales and shots drawn at different densities.
#include "quonk/platform/wayland/OutputCrop.h"

#include <QPainter>
#include <QTest>

using Outputs = QList<OutputCrop::Output>;
// Checks how OutputCrop finds and cuts one output's part of a desktop shot, using pictures painted
// here instead of real screens. Bounds are in logical units, while shots and the rectangles within
// them are in pixels. shotOf() gives each output its own colour, so a cut in the wrong place shows
// up as a wrong pixel. The layout type is registered with Qt's meta-type system because the test
// tables use it as a column.
Q_DECLARE_METATYPE(Outputs)

namespace {

// Indexed by output, so a layout here can have at most three.
const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};

// A shot of `size` as a portal draws it: each output's part in its colour.
QImage shotOf(const Outputs& outputs, QSize size) {
    QRect box;
    for (const OutputCrop::Output& output : outputs)
        box |= output.bounds;
    QImage shot(size, QImage::Format_RGB32);
    // Areas that no output covers stay black, so a cut reaching past a shorter display is noticed.
    shot.fill(Qt::black);
    QPainter painter(&shot);
    // The translation below applies to the coordinates first, then this scale. With a box from
    // -1280 to 800 and a shot 4160 wide, the factor is 4160 / 2080 = 2, and an output at x 0 lands
    // at (0 + 1280) * 2 = 2560.
    painter.scale(qreal(size.width()) / box.width(), qreal(size.height()) / box.height());
    painter.translate(-box.topLeft());
    for (qsizetype i = 0; i < outputs.size(); ++i)
        painter.fillRect(outputs[i].bounds, colours[i]);
    return shot;
}

} // namespace

class tst_OutputCrop : public QObject {
    Q_OBJECT
private slots:
    void crop_data();
    void crop();
    void outputAt_data();
    void outputAt();
    void isWhole_data();
    void isWhole();
    void nothingToCut();
};

void tst_OutputCrop::crop_data() {
    QTest::addColumn<Outputs>("outputs");
    QTest::addColumn<QSize>("shot");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("inShot");
    QTest::addColumn<QSize>("picture");

    // 1280x800 at scale 1 beside a 1600x900 display at scale 2 (800x450 logical).
    const Outputs mixed{{QRect(0, 0, 1280, 800), 1}, {QRect(1280, 0, 800, 450), 2}};
    // The shot has twice the logical size, so the output covers 2560x1600 in it, but the picture
    // comes back at the display's own 1280x800.
    QTest::newRow("scale 1 in a shot at 2: halved")
        << mixed << QSize(4160, 1600) << 0 << QRect(0, 0, 2560, 1600) << QSize(1280, 800);
    QTest::newRow("scale 2 in a shot at 2")
        << mixed << QSize(4160, 1600) << 1 << QRect(2560, 0, 1600, 900) << QSize(1600, 900);
    // The display has 1600x900 pixels, but the shot holds only 800x450 of them, and that is what
    // is returned.
    QTest::newRow("scale 2 in a shot at 1: not enlarged")
        << mixed << QSize(2080, 800) << 1 << QRect(1280, 0, 800, 450) << QSize(800, 450);

    // The layout of "mixed" moved 1280 to the left: positions count from the corner of the common
    // box, not from the origin.
    const Outputs leftOfOrigin{{QRect(-1280, 0, 1280, 800), 1}, {QRect(0, 0, 800, 450), 2}};
    QTest::newRow("left of the origin")
        << leftOfOrigin << QSize(4160, 1600) << 0 << QRect(0, 0, 2560, 1600) << QSize(1280, 800);
    QTest::newRow("at the origin, right of another")
        << leftOfOrigin << QSize(4160, 1600) << 1 << QRect(2560, 0, 1600, 900) << QSize(1600, 900);

    // 1920x1080 at 1.5 (1280x720 logical) above 1280x800 at 1.
    const Outputs stacked{{QRect(0, 0, 1280, 720), 1.5}, {QRect(0, 720, 1280, 800), 1}};
    QTest::newRow("fractional scale, top")
        << stacked << QSize(1920, 2280) << 0 << QRect(0, 0, 1920, 1080) << QSize(1920, 1080);
    // The density is 1920 / 1280 = 1.5, so the top edge is at 720 * 1.5 = 1080 and the height is
    // 800 * 1.5 = 1200, shrunk to 800 for a display at scale 1.
    QTest::newRow("below a fractional one")
        << stacked << QSize(1920, 2280) << 1 << QRect(0, 1080, 1920, 1200) << QSize(1280, 800);

    const Outputs three{{QRect(0, 0, 1000, 500), 1},
                        {QRect(1000, 0, 500, 250), 2},
                        {QRect(1000, 250, 500, 250), 2}};
    QTest::newRow("under another in a column")
        << three << QSize(3000, 1000) << 2 << QRect(2000, 500, 1000, 500) << QSize(1000, 500);
}

void tst_OutputCrop::crop() {
    QFETCH(Outputs, outputs);
    QFETCH(QSize, shot);
    QFETCH(int, index);
    QFETCH(QRect, inShot);
    QFETCH(QSize, picture);

    QCOMPARE(OutputCrop::inShot(outputs, index, shot), inShot);
    const std::optional<QImage> cut = OutputCrop::crop(shotOf(outputs, shot), outputs, index);
    QVERIFY(cut);
    QCOMPARE(cut->size(), picture);
    // Only this output's pixels, up to each edge.
    const QRgb colour = colours[index].rgb();
    // All four corners are compared exactly, so a cut off by one pixel, or a neighbour's colour
    // blended in while shrinking, fails.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(picture.width() - 1, 0), QPoint(0, picture.height() - 1),
          QPoint(picture.width() - 1, picture.height() - 1)})
        QCOMPARE(cut->pixel(corner), colour);
}

void tst_OutputCrop::outputAt_data() {
    QTest::addColumn<QRect>("pixels");
    QTest::addColumn<int>("index");
    QTest::newRow("scale 1") << QRect(0, 0, 1280, 800) << 0;
    QTest::newRow("scale 2: position and size doubled") << QRect(2560, 0, 1600, 900) << 1;
    // Position and size are both multiplied by the output's own scale: 800 * 1.5 = 1200 down, 1280
    // * 1.5 = 1920 wide and 720 * 1.5 = 1080 high.
    QTest::newRow("scale 1.5") << QRect(0, 1200, 1920, 1080) << 2;
    QTest::newRow("logical units are not pixels") << QRect(1280, 0, 800, 450) << -1;
    QTest::newRow("part of a display") << QRect(0, 0, 640, 400) << -1;
}

void tst_OutputCrop::outputAt() {
    QFETCH(QRect, pixels);
    QFETCH(int, index);
    const Outputs outputs{{QRect(0, 0, 1280, 800), 1},
                          {QRect(1280, 0, 800, 450), 2},
                          {QRect(0, 800, 1280, 720), 1.5}};
    const std::optional<qsizetype> found = OutputCrop::outputAt(outputs, pixels);
    // No match is an empty optional, written as -1 in the table.
    QCOMPARE(found ? int(*found) : -1, index);
}

void tst_OutputCrop::isWhole_data() {
    QTest::addColumn<Outputs>("outputs");
    QTest::addColumn<QSize>("shot");
    QTest::addColumn<bool>("whole");
    const Outputs one{{QRect(0, 0, 1920, 1080), 1}};
    const Outputs hiDpi{{QRect(0, 0, 1920, 1080), 2}};
    QTest::newRow("one display") << one << QSize(1920, 1080) << true;
    QTest::newRow("one display at scale 2") << hiDpi << QSize(3840, 2160) << true;
    // At two shot pixels for each display pixel the picture would still have to be shrunk, so the
    // shot cannot be used as it is.
    QTest::newRow("drawn denser than the display") << one << QSize(3840, 2160) << false;
    // Pictures are never enlarged, so a sparser shot of the only display already is the result.
    QTest::newRow("drawn sparser than the display") << hiDpi << QSize(1920, 1080) << true;
    QTest::newRow("one of two") << Outputs{{QRect(0, 0, 1280, 800), 1},
                                           {QRect(1280, 0, 1280, 800), 1}}
                                << QSize(2560, 800) << false;
    QTest::newRow("no shot") << one << QSize() << false;
}

void tst_OutputCrop::isWhole() {
    QFETCH(Outputs, outputs);
    QFETCH(QSize, shot);
    QFETCH(bool, whole);
    QCOMPARE(OutputCrop::isWhole(outputs, 0, shot), whole);
    // Whole or not, cutting gives the same picture the shot holds.
    if (whole)
        QCOMPARE(*OutputCrop::crop(shotOf(outputs, shot), outputs, 0), shotOf(outputs, shot));
}

void tst_OutputCrop::nothingToCut() {
    const Outputs one{{QRect(0, 0, 100, 100), 1}};
    QVERIFY(!OutputCrop::crop(QImage(), one, 0));
    // Index 1 is just past the end of a list of one, and the empty list below has no valid index;
    // both must give no picture.
    QVERIFY(!OutputCrop::crop(shotOf(one, QSize(100, 100)), one, 1));
    QVERIFY(!OutputCrop::crop(shotOf(one, QSize(100, 100)), {}, 0));
}

// Painting on a QImage needs no window system, so these tests run without a display.
QTEST_GUILESS_MAIN(tst_OutputCrop)
#include "tst_OutputCrop.moc"
