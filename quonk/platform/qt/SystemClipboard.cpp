/*
 * Reads and writes the clipboard through Qt, with one method for each kind of content. Nothing is
 * cached, so two reads in a row can see different contents. A reader gives nullopt, or an empty
 * list for files, when its format is absent.
 */
#include "quonk/platform/qt/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// The clipboard owns the result, which may go stale when the contents change: use it at once and
// don't keep it.
const QMimeData* contents() {
    return QGuiApplication::clipboard()->mimeData();
}

} // namespace

void SystemClipboard::setText(QString text) {
    // A fresh QMimeData replaces every format the clipboard held.
    auto* data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(data);
}

QList<QUrl> SystemClipboard::fileUrls() const {
    const QMimeData* data = contents();
    if (!data || !data->hasUrls())
        return {};
    QList<QUrl> files;
    for (const QUrl& url : data->urls()) {
        // Copied web addresses are URLs too; they are left out here.
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

std::optional<QByteArray> SystemClipboard::png() const {
    const QMimeData* data = contents();
    if (!data || !data->hasFormat(QStringLiteral("image/png")))
        return std::nullopt;
    // The bytes as offered, without decoding, so they may not be a valid picture.
    const QByteArray bytes = data->data(QStringLiteral("image/png"));
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QImage> SystemClipboard::image() const {
    const QMimeData* data = contents();
    if (!data || !data->hasImage())
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QString> SystemClipboard::text() const {
    const QMimeData* data = contents();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}
