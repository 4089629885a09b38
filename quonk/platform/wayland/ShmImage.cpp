#include "quonk/platform/wayland/ShmImage.h"

#include <sys/mman.h>
#include <wayland-client-protocol.h>

ShmMapping::~ShmMapping() {
    ::munmap(data, size);
}

namespace ShmImage {

namespace {

using MappingHold = std::shared_ptr<ShmMapping>;

// Called by whichever thread drops the picture last.
void release(void* hold) {
    delete static_cast<MappingHold*>(hold);
}

// The Qt format of the same bytes in memory; wl_shm formats are little-endian.
QImage::Format qtFormat(uint32_t format) {
    switch (format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return QImage::Format_RGB32;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBX8888;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

bool supports(uint32_t format) {
    return qtFormat(format) != QImage::Format_Invalid;
}

QImage adopt(std::shared_ptr<ShmMapping> mapping, uint32_t format, int width, int height,
             int stride, bool yInvert) {
    const QImage::Format shape = qtFormat(format);
    if (shape == QImage::Format_Invalid || width <= 0 || height <= 0 || stride < width * 4 ||
        std::size_t(stride) * std::size_t(height) > mapping->size)
        return {};
    auto* pixels = static_cast<uchar*>(mapping->data);
    QImage image(pixels, width, height, stride, shape, &release,
                 new MappingHold(std::move(mapping)));
    if (shape != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    if (yInvert)
        image.mirror();
    return image;
}

} // namespace ShmImage
