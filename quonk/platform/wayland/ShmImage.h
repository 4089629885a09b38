#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>

// Pictures the compositor copied into shared memory, used where they lie.
namespace ShmImage {

// Whether `format` (a wl_shm format) holds the pixels in a byte order that
// adopt() takes: 32-bit RGB in either order, the fourth byte ignored as
// grim ignores it.
bool supports(uint32_t format);

// The picture in the `size` bytes mapped at `data` (mmap), which it owns
// from now on: unmapped when the last copy of the image goes, or here when
// the format is not supported (then null). RGB32, the format the encoders
// take, whose fourth byte Qt ignores; rows are turned upside down when
// `yInvert`.
QImage adopt(void* data, std::size_t size, uint32_t format, int width, int height, int stride,
             bool yInvert);

} // namespace ShmImage
