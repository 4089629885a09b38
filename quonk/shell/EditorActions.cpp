#include "quonk/shell/EditorActions.h"

#include "quonk/core/Detached.h"
#include "quonk/core/Log.h"
#include "quonk/core/Notifier.h"
#include "quonk/editor/EditorWindow.h"
#include "quonk/upload/LinkFetch.h"
#include "quonk/upload/UploadManager.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QTimer>
#include <QtConcurrent>
#include <chrono>
#include <optional>

namespace Actions {

namespace {

// A 4K capture is 33 MB of pixels: a tray that mostly waits lets it go after a while.
constexpr std::chrono::minutes keptFor(10);

struct LastCapture {
    std::optional<Screenshot> picture;
    QTimer expiry;
};

LastCapture& last() {
    static LastCapture* capture = [] {
        auto* kept = new LastCapture;
        kept->expiry.setSingleShot(true);
        QObject::connect(&kept->expiry, &QTimer::timeout, [kept] { kept->picture.reset(); });
        return kept;
    }();
    return *capture;
}

QCoro::Task<> save(QImage picture, QString path) {
    // The future is named: GCC 12 destroys a lambda made inside co_await twice.
    auto saving = QtConcurrent::run([picture, path] { return picture.save(path, "PNG"); });
    const bool saved = co_await saving;
    if (!saved) {
        qCWarning(logger, "Couldn't save the edited capture to %s", qUtf8Printable(path));
        Notifier::shared().show(QStringLiteral("An error occurred"),
                                QStringLiteral("Couldn't save the picture to ") + path);
    }
}

} // namespace

QCoro::Task<> edit(Screenshot picture) {
    QImage pixels = picture.pixels;
    if (pixels.isNull()) {
        // A tool's PNG, or the bytes of any picture, decoded off the GUI thread.
        auto decoding = QtConcurrent::run([png = picture.png] { return QImage::fromData(png); });
        pixels = co_await decoding;
    }
    if (pixels.isNull()) {
        Notifier::shared().show(QStringLiteral("An error occurred"),
                                QStringLiteral("The capture couldn't be opened for editing."));
        co_return;
    }
    auto* editor = new EditorWindow(std::move(pixels));
    QObject::connect(editor, &EditorWindow::uploadRequested, qApp, [](QImage result) {
        detach(&UploadManager::shared(), "Uploading an edited capture",
               UploadManager::shared().uploadScreenshot(std::move(result), QStringLiteral("ss")));
    });
    QObject::connect(editor, &EditorWindow::copyRequested, qApp,
                     [](const QImage& result) { QGuiApplication::clipboard()->setImage(result); });
    QObject::connect(editor, &EditorWindow::saveRequested, qApp, [](QImage result, QString path) {
        detach(qApp, "Saving an edited capture", save(std::move(result), path));
    });
    editor->present();
}

QCoro::Task<> editUpload(QString link) {
    // A 4K screenshot as PNG, with room to spare.
    LinkFetch fetched = co_await LinkFetch::get(link, qint64(64) << 20);
    if (fetched.failure.isEmpty()) {
        co_await edit(Screenshot(std::move(fetched.body)));
        co_return;
    }
    qCWarning(logger, "Couldn't fetch an upload to edit: %s", qUtf8Printable(fetched.failure));
    Notifier::shared().show(QStringLiteral("An error occurred"),
                            QStringLiteral("The upload couldn't be fetched for editing. ") +
                                fetched.failure);
}

void rememberCapture(const Screenshot& picture) {
    last().picture = picture;
    last().expiry.start(keptFor);
}

void editLastCapture() {
    if (!last().picture) {
        Notifier::shared().show(QStringLiteral("Nothing to edit"),
                                QStringLiteral("Capture the screen first."));
        return;
    }
    detach(qApp, "Opening the editor", edit(*last().picture));
}

} // namespace Actions
