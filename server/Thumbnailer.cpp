#include "Thumbnailer.h"

#include "JpegFrame.h"
#include "StoreDevice.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <memory>

namespace {

// A preview is far smaller than this; anything larger in the store is not one of ours.
constexpr uint64_t kMaxThumbnailBytes = 4 << 20;
// Pixels a preview may decode. A baseline JPEG is decoded scaled down by the library; a
// progressive one holds all its coefficients (some 6 bytes a pixel), and other formats are
// decoded whole before scaling (4 bytes a pixel).
constexpr qint64 kScaledPixels = 100'000'000;
constexpr qint64 kWholePixels = 24'000'000;
constexpr qint64 kProgressivePixels = 12'000'000;

} // namespace

std::optional<std::string> Thumbnailer::thumbnail(ObjectStore& files, const std::string& code,
                                                  uint64_t maxBytes) {
    if (!ObjectStore::isCode(code))
        return std::nullopt;
    // An empty object stands for a picture that made no preview: it is not decoded again.
    if (auto cached = m_store.readAll(code, kMaxThumbnailBytes))
        return cached->empty() ? std::nullopt : cached;
    auto made = make(files, code, maxBytes);
    if (!made)
        m_store.write(code, {});
    return made;
}

std::optional<std::string> Thumbnailer::make(ObjectStore& files, const std::string& code,
                                             uint64_t maxBytes) {

    // A local file is decoded from its descriptor; from elsewhere the picture is read as the
    // decoder goes, so a refused one costs its first range only.
    std::unique_ptr<QIODevice> device;
    if (auto file = files.openFile(code)) {
        auto local = std::make_unique<QFile>();
        if (!local->open(file->release(), QIODevice::ReadOnly, QFile::AutoCloseHandle))
            return std::nullopt;
        device = std::move(local);
    } else {
        const auto size = files.size(code);
        auto reader = size && *size <= maxBytes ? files.read(code, 0, *size) : nullptr;
        if (!reader)
            return std::nullopt;
        device = std::make_unique<StoreDevice>(std::move(reader));
        device->open(QIODevice::ReadOnly);
    }

    const QByteArray head = device->peek(64 * 1024);
    QImageReader reader(device.get());
    reader.setAutoTransform(true);
    // Refuse decompression bombs before decoding a single pixel.
    const QSize size = reader.size();
    const bool jpeg = reader.format() == "jpeg";
    const qint64 budget = !jpeg ? kWholePixels
                          : JpegFrame::progressive(std::string_view(head.constData(), head.size()))
                              ? kProgressivePixels
                              : kScaledPixels;
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > budget)
        return std::nullopt;
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    const bool written =
        image.hasAlphaChannel() ? image.save(&buffer, "PNG") : image.save(&buffer, "JPEG", 80);
    if (!written)
        return std::nullopt;
    m_store.write(code, std::string_view(encoded.constData(), encoded.size()));
    return encoded.toStdString();
}
