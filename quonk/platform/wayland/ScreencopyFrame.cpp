#include "quonk/platform/wayland/ScreencopyFrame.h"

#include "quonk/platform/wayland/ShmImage.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>

namespace {

QString systemError(const char* what) {
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Sides beyond this are no display.
constexpr uint32_t maxSide = 32767;

} // namespace

ScreencopyFrame::ScreencopyFrame(zwlr_screencopy_manager_v1* manager, wl_shm* shm,
                                 wl_output* output)
    : m_shm(shm), m_data(MAP_FAILED) {
    static const zwlr_screencopy_frame_v1_listener listener{
        &ScreencopyFrame::onBuffer,
        &ScreencopyFrame::onFlags,
        &ScreencopyFrame::onReady,
        &ScreencopyFrame::onFailed,
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
        &ScreencopyFrame::onBufferDone};
    m_offersDone = zwlr_screencopy_manager_v1_get_version(manager) >=
                   ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION;
    m_proxy = zwlr_screencopy_manager_v1_capture_output(manager, 0, output);
    zwlr_screencopy_frame_v1_add_listener(m_proxy, &listener, this);
}

ScreencopyFrame::ScreencopyFrame(QString error)
    : m_data(MAP_FAILED), m_finished(true), m_error(std::move(error)) {}

ScreencopyFrame::~ScreencopyFrame() {
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    if (m_proxy)
        zwlr_screencopy_frame_v1_destroy(m_proxy);
    if (m_data != MAP_FAILED)
        ::munmap(m_data, m_size);
}

QImage ScreencopyFrame::take() {
    if (!m_finished || !m_error.isEmpty() || m_data == MAP_FAILED)
        return {};
    return ShmImage::adopt(std::exchange(m_data, MAP_FAILED), m_size, m_format, m_width, m_height,
                           m_stride, m_yInvert);
}

void ScreencopyFrame::finish(const QString& error) {
    if (!m_finished)
        m_error = error;
    m_finished = true;
}

void ScreencopyFrame::copy() {
    if (!m_offered)
        return finish(QStringLiteral("the compositor offers no 32-bit RGB buffer"));
    m_size = std::size_t(m_stride) * std::size_t(m_height);
    const int file = ::memfd_create("quonk-screencopy", MFD_CLOEXEC);
    if (file < 0)
        return finish(systemError("memfd_create"));
    if (::ftruncate(file, off_t(m_size)) != 0) {
        ::close(file);
        return finish(systemError("ftruncate"));
    }
    // Not populated: the compositor's writes fault the pages in once.
    m_data = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (m_data == MAP_FAILED) {
        ::close(file);
        return finish(systemError("mmap"));
    }
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, file, int32_t(m_size));
    m_buffer = wl_shm_pool_create_buffer(pool, 0, m_width, m_height, m_stride, m_format);
    wl_shm_pool_destroy(pool);
    ::close(file);
    zwlr_screencopy_frame_v1_copy(m_proxy, m_buffer);
}

void ScreencopyFrame::onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format,
                               uint32_t width, uint32_t height, uint32_t stride) {
    auto* self = static_cast<ScreencopyFrame*>(data);
    // The first kind quonk reads; a wl_shm pool's size is a 32-bit int.
    if (self->m_offered || !ShmImage::supports(format) || width == 0 || height == 0 ||
        width > maxSide || height > maxSide || stride < width * 4 ||
        quint64(stride) * height > quint64(std::numeric_limits<int32_t>::max()))
        return;
    self->m_offered = true;
    self->m_format = format;
    self->m_width = int(width);
    self->m_height = int(height);
    self->m_stride = int(stride);
    if (!self->m_offersDone)
        self->copy();
}

void ScreencopyFrame::onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<ScreencopyFrame*>(data)->m_yInvert =
        flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

void ScreencopyFrame::onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<ScreencopyFrame*>(data)->finish({});
}

void ScreencopyFrame::onFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<ScreencopyFrame*>(data)->finish(QStringLiteral("the compositor could not copy it"));
}

void ScreencopyFrame::onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    auto* self = static_cast<ScreencopyFrame*>(data);
    if (!self->m_finished)
        self->copy();
}
