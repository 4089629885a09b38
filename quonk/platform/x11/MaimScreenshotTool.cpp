#include "quonk/platform/x11/MaimScreenshotTool.h"

#include "quonk/core/Log.h"
#include "quonk/platform/ChildProcess.h"
#include "quonk/platform/x11/CaptureFiles.h"
#include "quonk/platform/x11/X11DisplayLayout.h"

#include <QFile>
#include <QProcess>
#include <xcb/xcb.h>

MaimScreenshotTool::MaimScreenshotTool(QString program) : m_program(std::move(program)) {}

QStringList MaimScreenshotTool::areaArguments(const QString& path) {
    return {QStringLiteral("--hidecursor"), QStringLiteral("--select"), path};
}

QStringList MaimScreenshotTool::windowArguments(const QString& path) {
    // A drag of any length still counts as a click, and a click picks a window.
    return {QStringLiteral("--hidecursor"), QStringLiteral("--select"),
            QStringLiteral("--tolerance=1000000"), path};
}

QStringList MaimScreenshotTool::displayArguments(QRect geometry, const QString& path) {
    if (geometry.isNull())
        return {QStringLiteral("--hidecursor"), path};
    return {QStringLiteral("--hidecursor"),
            QStringLiteral("--geometry=%1x%2+%3+%4")
                .arg(geometry.width())
                .arg(geometry.height())
                .arg(geometry.x())
                .arg(geometry.y()),
            path};
}

QCoro::Task<std::optional<Screenshot>> MaimScreenshotTool::area() {
    return captureOne(areaArguments(CaptureFiles::temporaryFile()));
}

QCoro::Task<std::optional<Screenshot>> MaimScreenshotTool::window() {
    return captureOne(windowArguments(CaptureFiles::temporaryFile()));
}

QCoro::Task<std::optional<Screenshot>> MaimScreenshotTool::display(QRect geometry) {
    return captureOne(displayArguments(geometry, CaptureFiles::temporaryFile()));
}

QCoro::Task<QList<QImage>> MaimScreenshotTool::displays(QList<QRect> geometries) {
    QList<QImage> images;
    for (const QRect& geometry : std::as_const(geometries)) {
        const QString path = CaptureFiles::temporaryFile();
        if (path.isEmpty())
            break;
        const int status = co_await run(displayArguments(geometry, path));
        images.append(status == 0 ? QImage(path, "PNG") : QImage());
        QFile::remove(path);
        // A tool that does not start will not start for the next display either.
        if (status == -1)
            break;
    }
    while (images.size() < geometries.size())
        images.append(QImage());
    co_return images;
}

std::optional<DisplayLayout> MaimScreenshotTool::displayLayout() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::optional<DisplayLayout> layout;
    if (!xcb_connection_has_error(connection))
        layout = X11DisplayLayout::read(
            connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root);
    xcb_disconnect(connection);
    return layout;
}

QCoro::Task<std::optional<Screenshot>> MaimScreenshotTool::captureOne(QStringList arguments) {
    const QString path = arguments.last();
    if (path.isEmpty())
        co_return std::nullopt;
    const int status = co_await run(arguments);
    std::optional<QByteArray> picture;
    QFile file(path);
    // A run that failed may have left half a picture: none of it is used.
    if (status == 0 && file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (!bytes.isEmpty())
            picture = std::move(bytes);
    }
    file.close();
    QFile::remove(path);
    co_return picture;
}

QCoro::Task<int> MaimScreenshotTool::run(QStringList arguments) {
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    const int status = co_await ChildProcess::run(&process);
    if (status == -1)
        qCCritical(logger, "Couldn't run %s: %s", qUtf8Printable(m_program),
                   qUtf8Printable(process.errorString()));
    co_return status;
}
