#include "quonk/platform/wayland/ShmBufferPool.h"

#include "quonk/platform/wayland/ShmImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

QString systemError(const char* what) {
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Two per output covers a picture still held while the next is taken.
constexpr std::size_t keptBuffers = 4;

bool isFree(const std::shared_ptr<ShmBuffer>& buffer) {
    // Only this thread adds holders, so a count of one stays one.
    return buffer.use_count() == 1 && buffer->mapping.use_count() == 1;
}

} // namespace

ShmBuffer::ShmBuffer(wl_buffer* proxy, std::shared_ptr<ShmMapping> mapping, uint32_t format,
                     int width, int height, int stride)
    : proxy(proxy), mapping(std::move(mapping)), format(format), width(width), height(height),
      stride(stride) {}

ShmBuffer::~ShmBuffer() {
    wl_buffer_destroy(proxy);
}

std::shared_ptr<ShmBuffer> ShmBufferPool::lend(uint32_t format, int width, int height, int stride,
                                               QString& error) {
    for (const std::shared_ptr<ShmBuffer>& buffer : m_buffers) {
        if (isFree(buffer) && buffer->format == format && buffer->width == width &&
            buffer->height == height && buffer->stride == stride)
            return buffer;
    }
    // Free buffers of another shape serve no copy; held ones beyond the
    // limit stay with their pictures only.
    std::erase_if(m_buffers, isFree);
    if (m_buffers.size() >= keptBuffers)
        m_buffers.erase(m_buffers.begin());

    const std::size_t size = std::size_t(stride) * std::size_t(height);
    const int file = ::memfd_create("quonk-screencopy", MFD_CLOEXEC);
    if (file < 0) {
        error = systemError("memfd_create");
        return nullptr;
    }
    if (::ftruncate(file, off_t(size)) != 0) {
        error = systemError("ftruncate");
        ::close(file);
        return nullptr;
    }
    // Not populated: the compositor's writes fault the pages in once.
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (data == MAP_FAILED) {
        error = systemError("mmap");
        ::close(file);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, file, int32_t(size));
    wl_buffer* proxy = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    wl_shm_pool_destroy(pool);
    ::close(file);
    return m_buffers.emplace_back(std::make_shared<ShmBuffer>(
        proxy, std::make_shared<ShmMapping>(data, size), format, width, height, stride));
}
