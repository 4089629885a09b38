#include "quonk/upload/vips/VipsImaging.h"

#include "quonk/upload/vips/Vips.h"

namespace VipsImaging {

std::optional<QByteArray> jpegIfSmaller(const QByteArray& png) {
    Vips::ensureStarted();
    try {
        vips::VImage image = vips::VImage::new_from_buffer(
            png.constData(), size_t(png.size()), "",
            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        // One decode serves the opacity scan and the encoder.
        image = image.copy_memory();
        if (image.has_alpha()) {
            const int alphaBand = image.bands() - 1;
            const double opaque = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
            if (image.extract_band(alphaBand).min() < opaque)
                return std::nullopt;
            image = image.extract_band(0, vips::VImage::option()->set("n", alphaBand));
        }
        const QByteArray jpeg =
            Vips::bytes(image.jpegsave_buffer(vips::VImage::option()->set("Q", 95)));
        if (jpeg.isEmpty() || jpeg.size() >= png.size())
            return std::nullopt;
        return jpeg;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

} // namespace VipsImaging
