/*
 * Shows a finished screenshot full screen on each output and lets the user drag out a rectangle,
 * then returns that piece of it. Each window turns its drag into the shot's pixels and signals it
 * to one shared Answer, which keeps the first and wakes the waiting coroutine. Escape, a closed
 * window and a drag that is too small all count as cancelling and give nullopt. Outputs and Qt's
 * screens are matched by their index.
 */
#include "quonk/platform/wayland/FrozenAreaSelection.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace FrozenAreaSelection {

namespace {

// Shows one output's part of the shot and reports the rectangle dragged on
// it, in the shot's pixels, and its size at the output's own density.
class SelectionWindow : public QRasterWindow {
    Q_OBJECT
public:
    // The part is in the shot's pixels. The windows' copies of the shot share its pixel data.
    SelectionWindow(const QImage& shot, QRect part, qreal scale)
        : m_shot(shot), m_part(part), m_scale(scale) {
        setFlag(Qt::FramelessWindowHint);
        setCursor(Qt::CrossCursor);
    }

signals:
    void chosen(QRect rect, QSize pixels);
    void cancelled();

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Scales the part to the window, whose size is in Qt's own units and may differ from the
        // part's.
        painter.drawImage(QRectF(QPointF(), size()), m_shot, m_part);
        const QRect selection = dragged();
        // Dimmed but for the selection.
        QRegion dim(QRect(QPoint(), size()));
        // Without a drag the selection is empty, and the whole window is dimmed.
        dim -= selection;
        painter.setClipRegion(dim);
        painter.fillRect(QRect(QPoint(), size()), QColor(0, 0, 0, 110));
        painter.setClipping(false);
        if (!selection.isEmpty()) {
            painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
            // A one-pixel outline falls one pixel past the rectangle's right and bottom edges;
            // shrinking it keeps the line inside.
            painter.drawRect(selection.adjusted(0, 0, -1, -1));
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        m_start = event->position().toPoint();
        // Both corners start at the same point, so the selection is empty until the mouse moves.
        m_end = m_start;
        m_dragging = true;
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging)
            return;
        m_end = event->position().toPoint();
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        m_end = event->position().toPoint();
        const QRect selection = dragged();
        // A plain click, or a drag under two units either way, ends the selection without a
        // picture.
        if (selection.width() < 2 || selection.height() < 2) {
            emit cancelled();
            return;
        }
        // Two measures of the same area: at scale 1.5 a selection of 100 by 50 is 150 by 75 output
        // pixels, whatever size it has in the shot.
        emit chosen(inShot(selection), (QSizeF(selection.size()) * m_scale).toSize());
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            emit cancelled();
    }

    bool event(QEvent* event) override {
        // A window closed from outside has to answer too, or the coroutine would go on waiting.
        if (event->type() == QEvent::Close)
            emit cancelled();
        return QRasterWindow::event(event);
    }

private:
    QRect dragged() const {
        // From corner to corner, whichever way the drag went.
        const QRect rect(
            QPoint(std::min(m_start.x(), m_end.x()), std::min(m_start.y(), m_end.y())),
            QSize(std::abs(m_end.x() - m_start.x()), std::abs(m_end.y() - m_start.y())));
        // With the button held, the mouse can leave the window and report points outside it.
        return rect.intersected(QRect(QPoint(), size()));
    }

    QRect inShot(QRect selection) const {
        // Shot pixels for each window unit: a part 3840 wide in a window 1920 wide gives 2, so a
        // selection at 100 with width 50 starts 200 into the part and is 100 wide.
        const qreal x = qreal(m_part.width()) / width();
        const qreal y = qreal(m_part.height()) / height();
        // Rounds outwards so that no touched pixel is lost, then clips so that the rounding cannot
        // reach into a neighbouring output.
        return QRectF(m_part.x() + selection.x() * x, m_part.y() + selection.y() * y,
                      selection.width() * x, selection.height() * y)
            .toAlignedRect()
            .intersected(m_part);
    }

    QImage m_shot;
    QRect m_part;
    qreal m_scale;
    // Both corners are in window coordinates.
    QPoint m_start;
    QPoint m_end;
    bool m_dragging = false;
};

// Collects the first answer of any window.
class Answer : public QObject {
    Q_OBJECT
public:
    void choose(QRect rect, QSize pixels) {
        // Later answers, such as another window closing, must not replace the first or wake the
        // coroutine twice.
        if (m_done)
            return;
        m_done = true;
        chosenRect = rect;
        chosenPixels = pixels;
        emit done();
    }

    bool finished() const { return m_done; }
    QRect chosenRect;
    QSize chosenPixels;

signals:
    void done();

private:
    bool m_done = false;
};

} // namespace

QCoro::Task<std::optional<QImage>> select(QImage shot, QList<OutputCrop::Output> outputs) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Declared before the windows and so destroyed after them; it stays in the coroutine's frame
    // while they signal to it.
    Answer answer;
    std::vector<std::unique_ptr<SelectionWindow>> windows;
    // The same index must mean the same output in both lists; the surplus of the longer one gets
    // no window.
    for (qsizetype i = 0; i < outputs.size() && i < screens.size(); ++i) {
        const QRect part = OutputCrop::inShot(outputs, i, shot.size());
        if (part.isEmpty())
            continue;
        auto window = std::make_unique<SelectionWindow>(shot, part, outputs[i].scale);
        QObject::connect(window.get(), &SelectionWindow::chosen, &answer, &Answer::choose);
        QObject::connect(window.get(), &SelectionWindow::cancelled, &answer,
                         [&answer] { answer.choose({}, {}); });
        window->setScreen(screens[i]);
        window->setGeometry(screens[i]->geometry());
        window->showFullScreen();
        windows.push_back(std::move(window));
    }
    // With no window nothing could ever answer, and the wait below would not end.
    if (windows.empty())
        co_return std::nullopt;
    // Escape reaches only the window with the keyboard, so one is asked to take it.
    windows.front()->requestActivate();
    // An answer may come while the windows are being shown. Its signal has then already passed,
    // and waiting for it would hang.
    if (!answer.finished())
        co_await qCoro(&answer, &Answer::done);
    // Taking the windows down can close them, which would signal once more.
    for (auto& window : windows)
        window->disconnect();
    windows.clear();
    // Cancelling leaves an empty rectangle.
    if (answer.chosenRect.isEmpty())
        co_return std::nullopt;
    QImage picture = shot.copy(answer.chosenRect);
    // At the output's density: a shot drawn denser is scaled down, never up.
    const QSize own = answer.chosenPixels;
    // An output at scale 1 in a shot drawn at 2 gives 200 by 100 pixels for a selection of 100 by
    // 50, which is scaled to the latter. Both sides must be larger, so a pixel gained by rounding
    // on one side alone does not cause a resampling.
    if (picture.width() > own.width() && picture.height() > own.height())
        picture = picture.scaled(own, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    co_return picture;
}

} // namespace FrozenAreaSelection

#include "FrozenAreaSelection.moc"
