#include "quonk/platform/wayland/ScreencopyRecordingSource.h"

#include "quonk/core/Log.h"
#include "quonk/platform/ChildProcess.h"
#include "quonk/platform/FocusedOutput.h"
#include "quonk/platform/wayland/GrimScreenshotTool.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

namespace {

QCoro::Task<std::optional<QByteArray>> output(QString program, QStringList arguments,
                                              QByteArray input) {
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
    const int status = co_await ChildProcess::run(&process);
    if (status == -1)
        qCCritical(logger, "Couldn't run %s: %s", qUtf8Printable(program),
                   qUtf8Printable(process.errorString()));
    if (status != 0)
        co_return std::nullopt;
    co_return process.readAllStandardOutput();
}

} // namespace

ScreencopyRecordingSource::ScreencopyRecordingSource(FocusedOutput* focus) : m_focus(focus) {}

std::optional<std::pair<QByteArray, QRect>> ScreencopyRecordingSource::onOutput(QRect logical) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect bounds = screen->geometry();
        if (!bounds.contains(logical.center()))
            continue;
        const QRect inside = logical.intersected(bounds).translated(-bounds.topLeft());
        const qreal scale = screen->devicePixelRatio();
        const QRect pixels(qRound(inside.x() * scale), qRound(inside.y() * scale),
                           qRound(inside.width() * scale), qRound(inside.height() * scale));
        return std::pair{screen->name().toUtf8(), pixels};
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QRect>> ScreencopyRecordingSource::pick(Pick pick) {
    // Named arguments: GCC 12 mishandles temporaries in co_await.
    std::optional<QRect> logical;
    if (pick == Pick::area) {
        logical = co_await slurp(QStringList(), QByteArray());
    } else if (pick == Pick::window) {
        const QStringList query{QStringLiteral("-t"), QStringLiteral("get_tree")};
        const std::optional<QByteArray> tree =
            co_await output(QStringLiteral("swaymsg"), query, QByteArray());
        const QByteArray boxes = tree ? GrimScreenshotTool::windowBoxes(*tree) : QByteArray();
        // -r: only the boxes offered can be chosen; without any the user drags.
        QStringList arguments;
        if (!boxes.isEmpty())
            arguments << QStringLiteral("-r");
        logical = co_await slurp(arguments, boxes);
    } else {
        std::optional<QString> focused;
        if (m_focus)
            focused = co_await m_focus->name();
        const QScreen* chosen = QGuiApplication::primaryScreen();
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (focused && screen->name() == *focused)
                chosen = screen;
        }
        if (chosen)
            logical = chosen->geometry();
    }
    if (!logical)
        co_return std::nullopt;
    const auto placed = onOutput(*logical);
    if (!placed) {
        qCCritical(logger, "No output holds the area to record");
        co_return std::nullopt;
    }
    m_output = placed->first;
    co_return placed->second;
}

QCoro::Task<std::optional<QRect>> ScreencopyRecordingSource::slurp(QStringList arguments,
                                                                   QByteArray boxes) {
    // Escape ends slurp with status 1, which is a cancel.
    const std::optional<QByteArray> selection =
        co_await output(QStringLiteral("slurp"), arguments, boxes);
    static const QRegularExpression pattern(QStringLiteral("^(-?\\d+),(-?\\d+) (\\d+)x(\\d+)$"));
    const QRegularExpressionMatch match =
        pattern.match(QString::fromUtf8(selection.value_or(QByteArray()).trimmed()));
    if (!match.hasMatch())
        co_return std::nullopt;
    co_return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                    match.captured(4).toInt());
}

QFuture<QImage> ScreencopyRecordingSource::frame(QRect rect) {
    return m_capture.capture({m_output})
        .then([rect](const QList<ScreencopyCapture::Picture>& pictures) {
            if (pictures.isEmpty() || pictures.first().image.isNull()) {
                if (!pictures.isEmpty())
                    qCWarning(logger, "Couldn't copy the output: %s",
                              qUtf8Printable(pictures.first().error));
                return QImage();
            }
            return pictures.first().image.copy(rect);
        });
}
