#include "quonk/upload/vips/VipsImaging.h"

#include "quonk/upload/vips/Vips.h"

#include <QImage>
#include <QtEndian>

namespace {

// A DNG is a TIFF whose first directory carries the DNGVersion tag.
bool isDng(const QByteArray& data) {
    if (data.size() < 8)
        return false;
    const bool little = data.startsWith("II*");
    if (!little && !data.startsWith("MM\0*"))
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    auto u16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(bytes + at)
                      : qFromBigEndian<quint16>(bytes + at);
    };
    auto u32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(bytes + at)
                      : qFromBigEndian<quint32>(bytes + at);
    };
    const qsizetype directory = u32(4);
    if (directory + 2 > data.size())
        return false;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const qsizetype entry = directory + 2 + qsizetype(i) * 12;
        if (entry + 12 > data.size())
            return false;
        if (u16(entry) == 0xC612)
            return true;
    }
    return false;
}

// Location data is dropped; libvips writes back only the EXIF fields the
// image still carries.
void removeLocation(vips::VImage& image) {
    char** names = vips_image_get_fields(image.get_image());
    for (char** name = names; *name; ++name) {
        if (g_str_has_prefix(*name, "exif-ifd3-"))
            image.remove(*name);
    }
    g_strfreev(names);
    if (image.get_typeof(VIPS_META_XMP_NAME) != 0) {
        size_t size = 0;
        const void* xmp = image.get_blob(VIPS_META_XMP_NAME, &size);
        if (QByteArray::fromRawData(static_cast<const char*>(xmp), qsizetype(size)).contains("GPS"))
            image.remove(VIPS_META_XMP_NAME);
    }
}

// Qt reads BMP itself; libvips has only the untrusted ImageMagick loader for it.
std::optional<vips::VImage> loadBmp(const QByteArray& data) {
    QImage picture;
    if (!picture.loadFromData(data, "BMP"))
        return std::nullopt;
    picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                                : QImage::Format_RGB888);
    const int bands = picture.hasAlphaChannel() ? 4 : 3;
    QByteArray packed;
    packed.reserve(qsizetype(picture.width()) * picture.height() * bands);
    for (int y = 0; y < picture.height(); ++y)
        packed.append(reinterpret_cast<const char*>(picture.constScanLine(y)),
                      qsizetype(picture.width()) * bands);
    VipsImage* image =
        vips_image_new_from_memory_copy(packed.constData(), size_t(packed.size()), picture.width(),
                                        picture.height(), bands, VIPS_FORMAT_UCHAR);
    if (!image)
        return std::nullopt;
    return vips::VImage(image);
}

} // namespace

namespace VipsImaging {

std::optional<ConvertedImage> convertImage(const QByteArray& data) {
    Vips::ensureStarted();
    try {
        vips::VImage image;
        bool photo = false;
        if (data.startsWith("BM")) {
            const auto bmp = loadBmp(data);
            if (!bmp)
                return std::nullopt;
            image = *bmp;
        } else {
            const char* loader =
                vips_foreign_find_load_buffer(data.constData(), size_t(data.size()));
            if (!loader) {
                vips_error_clear();
                return std::nullopt;
            }
            const QByteArray name = QByteArray(loader).toLower();
            photo = name.contains("heif") || name.contains("jp2k") || isDng(data);
            image = vips::VImage::new_from_buffer(data.constData(), size_t(data.size()), "");
        }
        // Upright pixels, so no viewer depends on the orientation tag.
        image = image.autorot().copy();
        image.remove(VIPS_META_ORIENTATION);
        removeLocation(image);
        if (photo) {
            return ConvertedImage{
                Vips::bytes(image.jpegsave_buffer(vips::VImage::option()->set("Q", 90))),
                QStringLiteral("jpg")};
        }
        return ConvertedImage{Vips::bytes(image.pngsave_buffer()), QStringLiteral("png")};
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace VipsImaging
