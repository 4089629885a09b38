// Opening the editor on a 4K capture and dragging a rectangle over it: the
// time to the first frame, and the time of each frame of the drag (the mouse
// event, the model, the painting and the flush to the X server).
#include "quonk/editor/EditorCanvas.h"
#include "quonk/editor/EditorWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Something like a desktop: flat panels, text-like noise in places.
QImage desktopLike(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 44, 52));
    QPainter painter(&image);
    QRandomGenerator random(5);
    for (int i = 0; i < 40; ++i) {
        const QRect window(int(random.bounded(size.width())), int(random.bounded(size.height())),
                           400 + int(random.bounded(1200)), 300 + int(random.bounded(800)));
        painter.fillRect(window, QColor::fromRgb(random.generate() | 0xff000000));
        for (int line = 0; line < window.height() / 20; ++line)
            painter.fillRect(window.x() + 10, window.y() + 10 + line * 20,
                             int(random.bounded(window.width())), 8, Qt::black);
    }
    return image;
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void send(QWidget* target, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// This process's own CPU time: on a shared machine the wall clock also counts others' work.
double cpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    std::ranges::sort(values);
    return values[size_t(p * double(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QImage capture = desktopLike({3840, 2160});
    std::vector<double> opens;
    std::vector<double> openCpu;
    std::vector<double> frames;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = cpuMilliseconds();
        auto* editor = new EditorWindow(capture);
        PaintWatch watch;
        editor->canvas().installEventFilter(&watch);
        editor->present();
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        opens.push_back(double(clock.nsecsElapsed()) / 1e6);
        openCpu.push_back(cpuMilliseconds() - cpuStart);

        QWidget* canvas = &editor->canvas();
        const QPointF start(200, 150);
        send(canvas, QEvent::MouseButtonPress, start);
        for (int step = 1; step <= 120; ++step) {
            clock.restart();
            send(canvas, QEvent::MouseMove, start + QPointF(step * 12, step * 7));
            QApplication::processEvents();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        send(canvas, QEvent::MouseButtonRelease, start + QPointF(120 * 12, 120 * 7));
        QApplication::processEvents();
        editor->deleteLater();
        QApplication::processEvents();
    }
    std::printf("editor on a 3840x2160 capture, %d runs\n", runs);
    std::printf("time to open: median %.1f ms, worst %.1f ms (target <= 300 ms); quonk's own CPU "
                "time in it: median %.1f ms\n",
                percentile(opens, 0.5), percentile(opens, 1.0), percentile(openCpu, 0.5));
    std::printf(
        "frame time while dragging a rectangle: median %.2f ms, 95th %.2f ms, worst %.2f ms "
        "(target <= 16 ms)\n",
        percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0));
    return 0;
}
