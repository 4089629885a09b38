#include "quonk/platform/wayland/PortalScreenshotTool.h"

#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/platform/wayland/FrozenAreaSelection.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDBusError>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QUrl>
#include <QtConcurrent>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

bool noPortal(const QString& error) {
    for (const QDBusError::ErrorType type :
         {QDBusError::ServiceUnknown, QDBusError::UnknownInterface, QDBusError::UnknownMethod,
          QDBusError::UnknownObject})
        if (error == QDBusError::errorString(type))
            return true;
    return false;
}

QImage decode(const QByteArray& bytes) {
    return QImage::fromData(bytes);
}

QSize pngSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").size();
}

// The file's bytes; the file is removed whether or not it could be read.
std::optional<QByteArray> takeFile(const QString& path) {
    QFile file(path);
    std::optional<QByteArray> bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else
        qCCritical(logger, "Couldn't read the screenshot the portal wrote to %s: %s",
                   qUtf8Printable(path), qUtf8Printable(file.errorString()));
    file.close();
    if (!file.remove() && file.exists())
        qCCritical(logger, "Couldn't delete the portal's screenshot %s: %s", qUtf8Printable(path),
                   qUtf8Printable(file.errorString()));
    return bytes;
}

} // namespace

PortalScreenshotTool::PortalScreenshotTool() = default;

PortalScreenshotTool::PortalScreenshotTool(Options options) : m_options(std::move(options)) {}

PortalScreenshotTool::Outcome PortalScreenshotTool::outcomeOf(const PortalRequest::Answer& answer,
                                                              const QString& backendPackage) {
    using Answered = PortalRequest::Answer::Outcome;
    switch (answer.outcome) {
    case Answered::failed:
        if (noPortal(answer.errorName))
            return {{},
                    QStringLiteral("The desktop offers no Screenshot portal: install the "
                                   "xdg-desktop-portal and %1 packages.")
                        .arg(backendPackage)};
        return {{}, QStringLiteral("The Screenshot portal refused: %1").arg(answer.errorMessage)};
    case Answered::timedOut:
        return {{}, QStringLiteral("The Screenshot portal did not answer in time.")};
    case Answered::answered:
        break;
    }
    if (answer.response == 1)
        return {};
    if (answer.response != 0)
        return {{},
                QStringLiteral("The desktop gave no screenshot. If it asks whether quonk may take "
                               "screenshots, allow it.")};
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile() || uri.toLocalFile().isEmpty())
        return {{}, QStringLiteral("The Screenshot portal answered without a picture file.")};
    return {uri.toLocalFile(), {}};
}

QList<OutputCrop::Output> PortalScreenshotTool::outputs() {
    QList<OutputCrop::Output> outputs;
    for (const QScreen* screen : QGuiApplication::screens())
        outputs.append({screen->geometry(), screen->devicePixelRatio()});
    return outputs;
}

QCoro::Task<std::optional<QByteArray>> PortalScreenshotTool::shot(bool interactive) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("interactive"), interactive}};
    const PortalRequest::Answer answer = co_await PortalRequest::send(call, m_options.timeout);
    const Outcome outcome = outcomeOf(answer, m_options.backendPackage);
    if (outcome.file.isEmpty()) {
        if (outcome.problem.isEmpty()) {
            qCInfo(logger, "Screenshot cancelled");
        } else {
            qCCritical(logger, "No screenshot: %s", qUtf8Printable(outcome.problem));
            Notifier::shared().show(QStringLiteral("No screenshot"), outcome.problem);
        }
        co_return std::nullopt;
    }
    co_return takeFile(outcome.file);
}

QCoro::Task<std::optional<QImage>> PortalScreenshotTool::fullShot() {
    const std::optional<QByteArray> bytes = co_await shot(false);
    if (!bytes)
        co_return std::nullopt;
    QCoro::Task<std::optional<QImage>> decoding = decoded(*bytes);
    co_return co_await decoding;
}

QCoro::Task<std::optional<QImage>> PortalScreenshotTool::decoded(QByteArray bytes) {
    // A named future: GCC 12 frees a capturing lambda's copies twice when the
    // lambda is a temporary inside co_await.
    QFuture<QImage> decoding = QtConcurrent::run(&decode, bytes);
    const QImage image = co_await decoding;
    if (image.isNull()) {
        qCCritical(logger, "The Screenshot portal's picture could not be read");
        co_return std::nullopt;
    }
    co_return image;
}

QCoro::Task<std::optional<Screenshot>> PortalScreenshotTool::area() {
    if (!m_options.interactiveArea)
        co_return co_await selectOnFrozenShot();
    co_return co_await shot(true);
}

QCoro::Task<std::optional<Screenshot>> PortalScreenshotTool::window() {
    if (!m_options.interactiveWindow)
        co_return co_await selectOnFrozenShot();
    co_return co_await shot(true);
}

QCoro::Task<std::optional<Screenshot>> PortalScreenshotTool::display(QRect geometry) {
    const std::optional<QByteArray> bytes = co_await shot(false);
    if (!bytes || geometry.isNull())
        co_return bytes;
    const QList<OutputCrop::Output> screens = outputs();
    const std::optional<qsizetype> output = OutputCrop::outputAt(screens, geometry);
    // The header tells the size: a shot of this display alone goes on as the
    // portal wrote it, neither decoded nor encoded again.
    if (output && OutputCrop::isWhole(screens, *output, pngSize(*bytes)))
        co_return bytes;
    QCoro::Task<std::optional<QImage>> decoding = decoded(*bytes);
    const std::optional<QImage> full = co_await decoding;
    if (!full)
        co_return std::nullopt;
    const std::optional<QImage> picture =
        output ? OutputCrop::crop(*full, screens, *output) : std::nullopt;
    if (!picture) {
        qCCritical(logger, "No display is at %d,%d %dx%d in the portal's screenshot", geometry.x(),
                   geometry.y(), geometry.width(), geometry.height());
        co_return std::nullopt;
    }
    co_return Screenshot(*picture);
}

QCoro::Task<QList<QImage>> PortalScreenshotTool::displays(QList<QRect> geometries) {
    const QList<OutputCrop::Output> screens = outputs();
    QList<QImage> pictures(geometries.size());
    const std::optional<QImage> full = co_await fullShot();
    if (!full)
        co_return pictures;
    for (qsizetype i = 0; i < geometries.size(); ++i) {
        const std::optional<qsizetype> output = OutputCrop::outputAt(screens, geometries[i]);
        const std::optional<QImage> picture =
            output ? OutputCrop::crop(*full, screens, *output) : std::nullopt;
        if (picture)
            pictures[i] = *picture;
        else
            qCCritical(logger, "No display is at %d,%d %dx%d in the portal's screenshot",
                       geometries[i].x(), geometries[i].y(), geometries[i].width(),
                       geometries[i].height());
    }
    co_return pictures;
}

QCoro::Task<std::optional<Screenshot>> PortalScreenshotTool::selectOnFrozenShot() {
    const std::optional<QImage> full = co_await fullShot();
    if (!full)
        co_return std::nullopt;
    const std::optional<QImage> selected = co_await FrozenAreaSelection::select(*full, outputs());
    if (!selected) {
        qCInfo(logger, "Selection cancelled");
        co_return std::nullopt;
    }
    co_return Screenshot(*selected);
}
