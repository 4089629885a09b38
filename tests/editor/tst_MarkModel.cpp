// The editor's logic without a window: marks painted into the capture's own
// pixels and nowhere else, pixelated areas of block means, crop, and undo/redo
// of every step.
#include "quonk/editor/ImageFilters.h"
#include "quonk/editor/MarkModel.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xff000000 | random.generate();
    }
    return image;
}

Mark mark(Mark::Kind kind, QList<QPointF> points) {
    Mark m;
    m.kind = kind;
    m.points = std::move(points);
    m.colour = QColor(0, 255, 0);
    m.width = 3;
    return m;
}

// Pixels of `after` that differ from the capture, outside `allowed`.
int changedOutside(const QImage& capture, const QImage& after, const QRegion& allowed) {
    int changed = 0;
    for (int y = 0; y < capture.height(); ++y)
        for (int x = 0; x < capture.width(); ++x)
            if (!allowed.contains(QPoint(x, y)) && capture.pixel(x, y) != after.pixel(x, y))
                ++changed;
    return changed;
}

using Edit = std::function<void(MarkModel&)>;

} // namespace

Q_DECLARE_METATYPE(Mark)
Q_DECLARE_METATYPE(Edit)

class tst_MarkModel : public QObject {
    Q_OBJECT
private slots:
    void marksChangeOnlyTheirPixels_data();
    void marksChangeOnlyTheirPixels();
    void pixelatedAreaHoldsBlockMeans();
    void undoRedoRoundTrips_data();
    void undoRedoRoundTrips();
    void cropGivesTheCroppedSize_data();
    void cropGivesTheCroppedSize();
    void stepsCountOnAndTopmostMarkIsHit();
};

void tst_MarkModel::marksChangeOnlyTheirPixels_data() {
    QTest::addColumn<Mark>("drawn");
    QTest::newRow("rectangle") << mark(Mark::Kind::rectangle, {{20, 20}, {80, 60}});
    QTest::newRow("filled ellipse") << [] {
        Mark m = mark(Mark::Kind::ellipse, {{30, 30}, {90, 70}});
        m.filled = true;
        return m;
    }();
    QTest::newRow("arrow") << mark(Mark::Kind::arrow, {{10, 90}, {120, 20}});
    QTest::newRow("line") << mark(Mark::Kind::line, {{10, 10}, {150, 10}});
    QTest::newRow("pen") << mark(Mark::Kind::pen, {{5, 5}, {20, 30}, {60, 35}, {70, 90}});
    QTest::newRow("highlighter") << mark(Mark::Kind::highlighter, {{10, 50}, {140, 50}});
    QTest::newRow("text in a box") << [] {
        Mark m = mark(Mark::Kind::text, {{15, 15}});
        m.text = QStringLiteral("Here\nand here");
        m.textBox = true;
        return m;
    }();
    QTest::newRow("step") << [] {
        Mark m = mark(Mark::Kind::step, {{60, 60}});
        m.number = 3;
        return m;
    }();
    QTest::newRow("blur") << mark(Mark::Kind::blur, {{40, 30}, {100, 80}});
}

void tst_MarkModel::marksChangeOnlyTheirPixels() {
    QFETCH(Mark, drawn);
    const QImage capture = noise({160, 100});
    MarkModel model(capture);
    model.add(drawn);
    const QImage picture = model.render();
    QCOMPARE(picture.size(), capture.size());
    QCOMPARE(picture.format(), capture.format());
    const QRect bounds = model.marks().constFirst().bounds().toAlignedRect();
    QCOMPARE(changedOutside(capture, picture, bounds), 0);
    QVERIFY(changedOutside(capture, picture, QRegion()) > 20);
}

void tst_MarkModel::pixelatedAreaHoldsBlockMeans() {
    const QImage capture = noise({100, 80});
    MarkModel model(capture);
    // Corners given the wrong way round, on half pixels.
    model.add(mark(Mark::Kind::pixelate, {{70.4, 50.6}, {10.2, 5.5}}));
    const QRect area = model.marks().constFirst().pixelRect();
    QCOMPARE(area, QRect(QPoint(10, 6), QPoint(69, 50)));
    const QImage picture = model.render();
    QCOMPARE(picture.copy(area).convertToFormat(QImage::Format_ARGB32),
             ImageFilters::pixelate(capture, area));
    QCOMPARE(changedOutside(capture, picture, area), 0);
}

void tst_MarkModel::undoRedoRoundTrips_data() {
    QTest::addColumn<Edit>("edit");
    QTest::newRow("add") << Edit([](MarkModel& m) {
        m.add(mark(Mark::Kind::rectangle, {{5, 5}, {50, 40}}));
    });
    QTest::newRow("move") << Edit([](MarkModel& m) {
        Mark moved = m.marks().at(0);
        moved.moveBy({30, 20});
        m.replace(0, moved);
    });
    QTest::newRow("move a filter") << Edit([](MarkModel& m) {
        Mark moved = m.marks().at(1);
        moved.moveBy({-12, 7});
        m.replace(1, moved);
    });
    QTest::newRow("delete") << Edit([](MarkModel& m) { m.remove(0); });
    QTest::newRow("crop") << Edit([](MarkModel& m) { m.setCrop({10, 10, 70, 50}); });
}

void tst_MarkModel::undoRedoRoundTrips() {
    QFETCH(Edit, edit);
    MarkModel model(noise({120, 90}));
    model.add(mark(Mark::Kind::arrow, {{10, 80}, {100, 10}}));
    model.add(mark(Mark::Kind::pixelate, {{40, 30}, {90, 70}}));
    const QImage before = model.render();
    const int steps = model.undoStack().count();
    QSignalSpy changed(&model, &MarkModel::changed);
    edit(model);
    QCOMPARE(model.undoStack().count(), steps + 1);
    QCOMPARE(changed.count(), 1);
    const QImage after = model.render();
    QVERIFY(after != before);
    model.undoStack().undo();
    QCOMPARE(model.render(), before);
    model.undoStack().redo();
    QCOMPARE(model.render(), after);
    // Every step back to the bare capture and forward again.
    while (model.undoStack().canUndo())
        model.undoStack().undo();
    QVERIFY(!model.hasEdits());
    QCOMPARE(model.render(), model.capture());
    while (model.undoStack().canRedo())
        model.undoStack().redo();
    QCOMPARE(model.render(), after);
}

void tst_MarkModel::cropGivesTheCroppedSize_data() {
    QTest::addColumn<QList<QRect>>("crops");
    QTest::addColumn<QRect>("kept");
    QTest::newRow("inside") << QList<QRect>{{10, 20, 50, 30}} << QRect(10, 20, 50, 30);
    QTest::newRow("one pixel") << QList<QRect>{{5, 6, 1, 1}} << QRect(5, 6, 1, 1);
    QTest::newRow("past the edge") << QList<QRect>{{100, 60, 100, 100}} << QRect(100, 60, 60, 40);
    QTest::newRow("a crop of a crop")
        << QList<QRect>{{10, 10, 100, 60}, {50, 5, 100, 30}} << QRect(50, 10, 60, 25);
    QTest::newRow("outside does nothing")
        << QList<QRect>{{200, 200, 10, 10}} << QRect(0, 0, 160, 100);
}

void tst_MarkModel::cropGivesTheCroppedSize() {
    QFETCH(QList<QRect>, crops);
    QFETCH(QRect, kept);
    const QImage capture = noise({160, 100});
    MarkModel model(capture);
    model.add(mark(Mark::Kind::line, {{0, 0}, {159, 99}}));
    for (const QRect& crop : crops)
        model.setCrop(crop);
    QCOMPARE(model.crop(), kept);
    const QImage picture = model.render();
    QCOMPARE(picture.size(), kept.size());
    // The marks stay where they were on the capture.
    MarkModel uncropped(capture);
    uncropped.add(model.marks().constFirst());
    QCOMPARE(picture, uncropped.render().copy(kept));
}

void tst_MarkModel::stepsCountOnAndTopmostMarkIsHit() {
    MarkModel model(noise({100, 100}));
    QCOMPARE(model.nextStep(), 1);
    Mark step = mark(Mark::Kind::step, {{50, 50}});
    step.number = model.nextStep();
    model.add(step);
    model.add(mark(Mark::Kind::rectangle, {{40, 40}, {60, 60}}));
    QCOMPARE(model.nextStep(), 2);
    // The rectangle's outline is on top of the step; its hollow middle is not.
    QCOMPARE(model.markAt({40, 50}), 1);
    QCOMPARE(model.markAt({50, 50}), 0);
    QCOMPARE(model.markAt({5, 5}), -1);
    model.remove(0);
    QCOMPARE(model.nextStep(), 1);
}

QTEST_MAIN(tst_MarkModel)
#include "tst_MarkModel.moc"
