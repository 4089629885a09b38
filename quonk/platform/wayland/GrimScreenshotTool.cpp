#include "quonk/platform/wayland/GrimScreenshotTool.h"

#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/platform/ChildProcess.h"
#include "quonk/platform/wayland/PpmReader.h"
#include "quonk/platform/wayland/ScreencopyCapture.h"

#include <QCoroFuture>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThreadPool>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct Result {
    int status = -1;
    QByteArray output;
};

// A descriptor closed once, at the latest when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    int get() const { return m_descriptor; }
    void close() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor;
};

// Runs a tool to its end, its standard input fed from `input`; its standard
// output is collected, or goes to `output` when that is open (closed here
// once the tool has it). A tool that cannot be started is logged here, in
// one line that says what to install.
QCoro::Task<Result> runTool(QString program, QString package, QStringList arguments,
                            QByteArray input = {}, Descriptor* output = nullptr) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    else
        QObject::connect(&process, &QProcess::started, &process, [&process, &input] {
            process.write(input);
            process.closeWriteChannel();
        });
    if (output) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setChildProcessModifier(
            [descriptor = output->get()] { ::dup2(descriptor, STDOUT_FILENO); });
        // The reader sees the end of the output when the tool's copy closes.
        QObject::connect(&process, &QProcess::started, &process, [output] { output->close(); });
    }
    Result result;
    result.status = co_await ChildProcess::run(&process);
    if (output)
        output->close();
    if (result.status == -1) {
        qCCritical(logger, "Couldn't run %s (install the %s package): %s", qUtf8Printable(program),
                   qUtf8Printable(package), qUtf8Printable(process.errorString()));
        Notifier::shared().show(
            QStringLiteral("No screenshot"),
            QStringLiteral("Install the %1 package to take screenshots.").arg(package));
    } else if (!output)
        result.output = process.readAllStandardOutput();
    co_return result;
}

void collectWindows(const QJsonObject& node, QByteArray& boxes) {
    if (node.value(QLatin1String("pid")).toInt() > 0 &&
        node.value(QLatin1String("visible")).toBool()) {
        const QJsonObject outer = node.value(QLatin1String("rect")).toObject();
        const QJsonObject inner = node.value(QLatin1String("window_rect")).toObject();
        const int width = inner.value(QLatin1String("width")).toInt();
        const int height = inner.value(QLatin1String("height")).toInt();
        if (width > 0 && height > 0)
            boxes += QStringLiteral("%1,%2 %3x%4\n")
                         .arg(outer.value(QLatin1String("x")).toInt() +
                              inner.value(QLatin1String("x")).toInt())
                         .arg(outer.value(QLatin1String("y")).toInt() +
                              inner.value(QLatin1String("y")).toInt())
                         .arg(width)
                         .arg(height)
                         .toUtf8();
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            collectWindows(child.toObject(), boxes);
    }
}

// Blocks until grim has written its picture and ended: on a thread of the
// readers' pool, which waits for nothing else.
QImage readPicture(int descriptor) {
    QFile pipe;
    if (!pipe.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {};
    }
    return PpmReader::read(pipe);
}

QThreadPool* readers() {
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool(qApp);
        // One for each display's grim, all running at once.
        threads->setMaxThreadCount(8);
        return threads;
    }();
    return pool;
}

} // namespace

GrimScreenshotTool::GrimScreenshotTool() = default;

GrimScreenshotTool::GrimScreenshotTool(Tools tools, ScreencopyCapture* screencopy)
    : m_tools(std::move(tools)), m_screencopy(screencopy) {}

QByteArray GrimScreenshotTool::windowBoxes(const QByteArray& tree) {
    QByteArray boxes;
    collectWindows(QJsonDocument::fromJson(tree).object(), boxes);
    return boxes;
}

bool GrimScreenshotTool::isSelection(const QByteArray& output) {
    static const QRegularExpression pattern(
        QStringLiteral("^-?\\d+,-?\\d+ ([1-9]\\d*)x([1-9]\\d*)$"));
    return pattern.match(QString::fromUtf8(output.trimmed())).hasMatch();
}

QString GrimScreenshotTool::outputAt(QRect pixels) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRectF bounds = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        if (QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toRect() == pixels)
            return screen->name();
    }
    return {};
}

QCoro::Task<std::optional<Screenshot>> GrimScreenshotTool::area() {
    return select({}, {});
}

QCoro::Task<std::optional<Screenshot>> GrimScreenshotTool::window() {
    const QStringList query{QStringLiteral("-t"), QStringLiteral("get_tree")};
    const Result tree = co_await runTool(m_tools.swaymsg, QStringLiteral("sway"), query);
    const QByteArray boxes = tree.status == 0 ? windowBoxes(tree.output) : QByteArray();
    if (boxes.isEmpty()) {
        // Another wlroots compositor, or no window open: the user drags one.
        qCWarning(logger, "No windows from swaymsg to choose from: selecting an area instead");
        QCoro::Task<std::optional<Screenshot>> dragged = select({}, {});
        co_return co_await dragged;
    }
    // -r: only the boxes offered can be chosen.
    const QStringList restricted{QStringLiteral("-r")};
    co_return co_await select(restricted, boxes);
}

QCoro::Task<std::optional<Screenshot>> GrimScreenshotTool::display(QRect geometry) {
    // A named task: GCC 12 mishandles temporaries in co_await.
    const QList<QRect> one{geometry};
    QCoro::Task<QList<QImage>> copying = copy(one);
    const QList<QImage> copied = co_await copying;
    if (!copied.first().isNull())
        co_return copied.first();
    co_return co_await grabDisplay(geometry);
}

QCoro::Task<QList<QImage>> GrimScreenshotTool::displays(QList<QRect> geometries) {
    QCoro::Task<QList<QImage>> copying = copy(geometries);
    QList<QImage> images = co_await copying;
    // The grims of all displays left run at once: each waits mostly for the compositor.
    std::vector<std::pair<qsizetype, QCoro::Task<std::optional<Screenshot>>>> grabs;
    for (qsizetype i = 0; i < geometries.size(); ++i) {
        if (images[i].isNull())
            grabs.emplace_back(i, grabDisplay(geometries[i]));
    }
    for (auto& [index, grabbed] : grabs) {
        const std::optional<Screenshot> shot = co_await grabbed;
        images[index] = shot ? shot->pixels : QImage();
    }
    co_return images;
}

QCoro::Task<QList<QImage>> GrimScreenshotTool::copy(QList<QRect> geometries) {
    QList<QImage> images(geometries.size());
    // The whole screen and rectangles that are no display are grim's to
    // compose or to refuse.
    QList<qsizetype> indices;
    QList<QByteArray> outputs;
    for (qsizetype i = 0; i < geometries.size(); ++i) {
        const QString output = geometries[i].isNull() ? QString() : outputAt(geometries[i]);
        if (!output.isEmpty()) {
            indices.append(i);
            outputs.append(output.toUtf8());
        }
    }
    if (!m_screencopy || outputs.isEmpty())
        co_return images;
    QFuture<QList<ScreencopyCapture::Picture>> copying = m_screencopy->capture(outputs);
    const QList<ScreencopyCapture::Picture> pictures = co_await copying;
    for (qsizetype j = 0; j < indices.size(); ++j) {
        const QRect geometry = geometries[indices[j]];
        QString error = pictures[j].error;
        const QSize size = pictures[j].image.size();
        // A fractional scale: grim draws such a display at the size Qt gives it.
        if (error.isEmpty() && size != geometry.size())
            error = QStringLiteral("it is %1x%2, not %3x%4")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(geometry.width())
                        .arg(geometry.height());
        if (error.isEmpty())
            images[indices[j]] = pictures[j].image;
        else
            qCWarning(logger, "Couldn't copy output %s in process (%s): capturing it with grim",
                      outputs[j].constData(), qUtf8Printable(error));
    }
    co_return images;
}

QCoro::Task<std::optional<Screenshot>> GrimScreenshotTool::grabDisplay(QRect geometry) {
    QStringList arguments{QStringLiteral("-")};
    if (!geometry.isNull()) {
        const QString output = outputAt(geometry);
        if (output.isEmpty()) {
            qCCritical(logger, "No Wayland output is at %d,%d %dx%d", geometry.x(), geometry.y(),
                       geometry.width(), geometry.height());
            co_return std::nullopt;
        }
        arguments = QStringList{QStringLiteral("-o"), output, QStringLiteral("-")};
    }
    co_return co_await grab(arguments);
}

QCoro::Task<std::optional<Screenshot>> GrimScreenshotTool::select(QStringList arguments,
                                                                  QByteArray boxes) {
    const Result selection =
        co_await runTool(m_tools.slurp, QStringLiteral("slurp"), arguments, boxes);
    // slurp ends with 1 when the user presses Escape.
    if (selection.status == 1 || selection.status == -1)
        co_return std::nullopt;
    if (selection.status != 0 || !isSelection(selection.output)) {
        qCCritical(logger, "slurp failed (status %d) or printed no selection", selection.status);
        co_return std::nullopt;
    }
    const QStringList region{QStringLiteral("-g"), QString::fromUtf8(selection.output.trimmed()),
                             QStringLiteral("-")};
    co_return co_await grab(region);
}

QCoro::Task<std::optional<Screenshot>> GrimScreenshotTool::grab(QStringList arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        qCCritical(logger, "Couldn't open a pipe for grim: %s", std::strerror(errno));
        co_return std::nullopt;
    }
    // Fewer wake-ups for tens of megabytes; the default size works too.
    ::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
    Descriptor output(ends[1]);
    // A named future of a plain function: GCC 12 mishandles temporaries in co_await.
    QFuture<QImage> reading = QtConcurrent::run(readers(), &readPicture, ends[0]);
    // PPM: grim writes the pixels as they are, and the upload encodes them once.
    const QStringList ppm = QStringList{QStringLiteral("-t"), QStringLiteral("ppm")} + arguments;
    const Result run = co_await runTool(m_tools.grim, QStringLiteral("grim"), ppm, {}, &output);
    const QImage picture = co_await reading;
    if (run.status == -1)
        co_return std::nullopt;
    if (run.status != 0 || picture.isNull()) {
        qCCritical(logger, "grim %s failed (status %d) or wrote no picture",
                   qUtf8Printable(ppm.join(u' ')), run.status);
        co_return std::nullopt;
    }
    co_return picture;
}
