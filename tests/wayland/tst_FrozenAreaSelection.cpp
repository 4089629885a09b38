// quonk's own area selection on a real headless sway with two displays, the
// second at twice the density of the first: the frozen shot fills both, and a
// drag on one gives that part of the shot in its pixels.
#include "AwaitTask.h"

#include "quonk/platform/wayland/FrozenAreaSelection.h"
#include "quonk/platform/wayland/PortalScreenshotTool.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

// The shot as a portal draws it: the displays' box at the higher density,
// the first display red, the second blue.
QImage shotOf(const QList<OutputCrop::Output>& outputs) {
    QRect box;
    for (const OutputCrop::Output& output : outputs)
        box |= output.bounds;
    QImage shot(box.size() * 2, QImage::Format_RGB32);
    shot.fill(Qt::black);
    QPainter painter(&shot);
    painter.scale(2, 2);
    painter.translate(-box.topLeft());
    painter.fillRect(outputs[0].bounds, Qt::red);
    painter.fillRect(outputs[1].bounds, Qt::blue);
    return shot;
}

// Input sent straight to the windows: the headless seat has no pointer or
// keyboard for QTest's input to come from.
struct Input {
    void mouse(QWindow* window, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, window->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {},
                          &pointer);
        QCoreApplication::sendEvent(window, &event);
    }

    void escape(QWindow* window) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, {}, 0, 0, 0, {}, false, 1, &keyboard);
        QCoreApplication::sendEvent(window, &event);
    }

    QPointingDevice pointer{QStringLiteral("test mouse"),
                            1,
                            QInputDevice::DeviceType::Mouse,
                            QPointingDevice::PointerType::Generic,
                            QInputDevice::Capability::Position,
                            1,
                            3};
    QInputDevice keyboard{QStringLiteral("test keyboard"), 2, QInputDevice::DeviceType::Keyboard};
};

QWindow* selectionOn(const QScreen* screen) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isExposed() && window->screen() == screen)
            return window;
    }
    return nullptr;
}

} // namespace

class tst_FrozenAreaSelection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();

private:
    QList<OutputCrop::Output> m_outputs;
    Input m_input;
};

void tst_FrozenAreaSelection::initTestCase() {
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    m_outputs = PortalScreenshotTool::outputs();
    QCOMPARE(m_outputs[1].scale, 2.0);
}

void tst_FrozenAreaSelection::answers_data() {
    QTest::addColumn<int>("screen");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("on the first display")
        << 0 << QPoint(10, 20) << QPoint(310, 220) << false << QSize(300, 200) << QColor(Qt::red);
    QTest::newRow("on the denser display, dragged up and left")
        << 1 << QPoint(400, 300) << QPoint(300, 250) << false << QSize(200, 100)
        << QColor(Qt::blue);
    QTest::newRow("a click without a drag")
        << 0 << QPoint(50, 50) << QPoint(50, 50) << false << QSize() << QColor();
    QTest::newRow("Escape") << 1 << QPoint(50, 50) << QPoint(150, 150) << true << QSize()
                            << QColor();
}

void tst_FrozenAreaSelection::answers() {
    QFETCH(int, screen);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, cancel);
    QFETCH(QSize, size);
    QFETCH(QColor, colour);

    std::optional<std::optional<QImage>> answer;
    const QImage shot = shotOf(m_outputs);
    // Named: the coroutine reaches its captures through the closure.
    const auto select = [&]() -> QCoro::Task<> {
        std::optional<QImage> picture = co_await FrozenAreaSelection::select(shot, m_outputs);
        answer = std::move(picture);
    };
    QCoro::Task<> selecting = select();
    QWindow* window = nullptr;
    QTRY_VERIFY(window = selectionOn(QGuiApplication::screens()[screen]));
    QTRY_COMPARE(window->geometry(), QGuiApplication::screens()[screen]->geometry());
    m_input.mouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton);
    m_input.mouse(window, QEvent::MouseMove, to, Qt::LeftButton);
    if (cancel)
        m_input.escape(window);
    else
        m_input.mouse(window, QEvent::MouseButtonRelease, to, Qt::NoButton);
    QTRY_VERIFY(answer);
    QCOMPARE(answer->has_value(), size.isValid());
    if (!size.isValid())
        return;
    QCOMPARE((*answer)->size(), size);
    QCOMPARE((*answer)->pixelColor(0, 0), colour);
    QCOMPARE((*answer)->pixelColor(size.width() - 1, size.height() - 1), colour);
    // The windows are gone.
    QTRY_VERIFY(!selectionOn(QGuiApplication::screens()[0]));
}

QTEST_MAIN(tst_FrozenAreaSelection)
#include "tst_FrozenAreaSelection.moc"
