#include "quonk/upload/vips/VipsImaging.h"

#include "quonk/upload/vips/Vips.h"

#include <QColorSpace>

namespace VipsImaging {

namespace {

// Baseline, Huffman-coded, every colour plane at full resolution (what
// libvips picks at this quality anyway): what smallestJpeg counts on.
vips::VOption* jpegOptions() {
    return vips::VImage::option()->set("Q", 95)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF);
}

// The JPEG's bytes as libjpeg hands them out, refused once they reach the
// size to beat: the write fails and the encoder stops there.
struct LimitedOutput {
    QByteArray bytes;
    const std::atomic<qsizetype>* sizeToBeat;
};

gint64 writeLimited(VipsTargetCustom*, const void* data, gint64 length, void* user) {
    auto* output = static_cast<LimitedOutput*>(user);
    if (output->bytes.size() + length >= output->sizeToBeat->load(std::memory_order_relaxed))
        return -1;
    output->bytes.append(static_cast<const char*>(data), qsizetype(length));
    return length;
}

} // namespace

std::optional<QByteArray> jpegIfSmaller(const QByteArray& png) {
    Vips::ensureStarted();
    try {
        vips::VImage image = vips::VImage::new_from_buffer(
            png.constData(), size_t(png.size()), "",
            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        // Without alpha the PNG is decoded as the JPEG is encoded, on two
        // cores; with it, one decode serves the opacity scan and the encoder.
        if (image.has_alpha()) {
            image = image.copy_memory();
            const int alphaBand = image.bands() - 1;
            const double opaque = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
            if (image.extract_band(alphaBand).min() < opaque)
                return std::nullopt;
            image = image.extract_band(0, vips::VImage::option()->set("n", alphaBand));
        }
        const QByteArray jpeg = Vips::bytes(image.jpegsave_buffer(jpegOptions()));
        if (jpeg.isEmpty() || jpeg.size() >= png.size())
            return std::nullopt;
        return jpeg;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> jpeg(const QImage& pixels, const std::atomic<qsizetype>& sizeToBeat) {
    if (!jpegTakes(pixels.format()) || sizeToBeat.load() <= 0)
        return std::nullopt;
    Vips::ensureStarted();
    try {
        // Blue, green, red and alpha (or padding) in memory, rows without gaps;
        // an opaque picture is the same premultiplied or not.
        const vips::VImage memory = vips::VImage::new_from_memory(
            const_cast<uchar*>(pixels.constBits()), size_t(pixels.sizeInBytes()), pixels.width(),
            pixels.height(), 4, VIPS_FORMAT_UCHAR);
        // What the PNG loader would give: sRGB, its resolution in pixels per millimetre.
        vips::VImage image = vips::VImage::bandjoin({memory[2], memory[1], memory[0]})
                                 .copy(vips::VImage::option()
                                           ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                                           ->set("xres", pixels.dotsPerMeterX() / 1000.0)
                                           ->set("yres", pixels.dotsPerMeterY() / 1000.0));
        QByteArray profile;
        if (pixels.colorSpace().isValid()) {
            profile = pixels.colorSpace().iccProfile();
            image.set(VIPS_META_ICC_NAME, nullptr, profile.data(), size_t(profile.size()));
        }
        LimitedOutput output{{}, &sizeToBeat};
        const vips::VTarget target(VIPS_TARGET(vips_target_custom_new()));
        g_signal_connect(target.get_target(), "write", G_CALLBACK(writeLimited), &output);
        image.jpegsave_target(target, jpegOptions());
        if (output.bytes.isEmpty())
            return std::nullopt;
        return std::move(output.bytes);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

qsizetype smallestJpeg(QSize size) {
    // Each 8x8 block of each of the three planes holds at least two codes (its
    // DC difference, then an AC value or the end of the block) of a bit or
    // more; the file opens and closes with two-byte markers.
    const qsizetype blocks = qsizetype((size.width() + 7) / 8) * ((size.height() + 7) / 8);
    return blocks * 3 * 2 / 8 + 4;
}

} // namespace VipsImaging
