#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

// A mapping of shared memory (mmap), unmapped when its last holder lets go.
struct ShmMapping {
    ShmMapping(void* data, std::size_t size) : data(data), size(size) {}
    ~ShmMapping();
    ShmMapping(const ShmMapping&) = delete;
    ShmMapping& operator=(const ShmMapping&) = delete;

    void* const data;
    const std::size_t size;
};

// Pictures the compositor copied into shared memory, used where they lie.
namespace ShmImage {

// Whether `format` (a wl_shm format) holds the pixels in a byte order that
// adopt() takes: 32-bit RGB in either order, the fourth byte ignored as
// grim ignores it.
bool supports(uint32_t format);

// The picture in `mapping`, which the image holds until its last copy goes;
// null when the format is not supported. RGB32, the format the encoders
// take, whose fourth byte Qt ignores; rows are turned upside down when
// `yInvert`.
QImage adopt(std::shared_ptr<ShmMapping> mapping, uint32_t format, int width, int height,
             int stride, bool yInvert);

} // namespace ShmImage
