#include "quonk/platform/wayland/ShmImage.h"

#include <sys/mman.h>
#include <wayland-client-protocol.h>

namespace ShmImage {

namespace {

struct Mapping {
    void* data;
    std::size_t size;
};

void unmap(void* info) {
    const auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->data, mapping->size);
    delete mapping;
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

QImage adopt(void* data, std::size_t size, uint32_t format, int width, int height, int stride,
             bool yInvert) {
    const QImage::Format shape = qtFormat(format);
    if (shape == QImage::Format_Invalid || width <= 0 || height <= 0 || stride < width * 4 ||
        std::size_t(stride) * std::size_t(height) > size) {
        ::munmap(data, size);
        return {};
    }
    QImage image(static_cast<uchar*>(data), width, height, stride, shape, &unmap,
                 new Mapping{data, size});
    if (shape != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    if (yInvert)
        image.mirror();
    return image;
}

} // namespace ShmImage
