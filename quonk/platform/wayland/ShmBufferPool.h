#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct ShmMapping;
struct wl_buffer;
struct wl_shm;

// A compositor's buffer in shared memory of ours.
struct ShmBuffer {
    ShmBuffer(wl_buffer* proxy, std::shared_ptr<ShmMapping> mapping, uint32_t format, int width,
              int height, int stride);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* const proxy;
    // Shared with the pictures read from it.
    const std::shared_ptr<ShmMapping> mapping;
    const uint32_t format;
    const int width;
    const int height;
    const int stride;
};

// Buffers kept for the next copies: fresh shared memory faults in page by
// page on both sides, which costs more than the copy itself. A buffer is
// lent again only once no copy and no picture holds it. Used on the
// connection's thread and dropped before the connection.
class ShmBufferPool {
public:
    explicit ShmBufferPool(wl_shm* shm) : m_shm(shm) {}

    // A buffer of that shape that nothing else holds, kept or new; null when
    // shared memory fails, `error` then says why.
    std::shared_ptr<ShmBuffer> lend(uint32_t format, int width, int height, int stride,
                                    QString& error);

private:
    wl_shm* m_shm;
    std::vector<std::shared_ptr<ShmBuffer>> m_buffers;
};
