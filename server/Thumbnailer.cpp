#include "Thumbnailer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

Thumbnailer::Thumbnailer(std::filesystem::path dir) : m_store(std::move(dir)) {}

std::optional<std::string> Thumbnailer::thumbnail(const std::filesystem::path& source,
                                                  const std::string& code) {
    if (!FileStore::isCode(code))
        return std::nullopt;
    const QString cached = QString::fromStdString(m_store.path(code).string());
    QFile file(cached);
    if (file.open(QIODevice::ReadOnly))
        return file.readAll().toStdString();

    QImageReader reader(QString::fromStdString(source.string()));
    reader.setAutoTransform(true);
    // Refuse decompression bombs before decoding a single pixel.
    const QSize size = reader.size();
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > 100'000'000)
        return std::nullopt;
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool written =
        image.hasAlphaChannel() ? image.save(&buffer, "PNG") : image.save(&buffer, "JPEG", 80);
    if (!written)
        return std::nullopt;
    m_store.write(code, std::string_view(bytes.constData(), bytes.size()));
    return bytes.toStdString();
}

void Thumbnailer::remove(const std::string& code) {
    m_store.remove(code);
}
