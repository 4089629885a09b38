#include "quonk/platform/wayland/ScreencopyFrame.h"

#include "quonk/platform/wayland/ShmBufferPool.h"
#include "quonk/platform/wayland/ShmImage.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <limits>
#include <utility>
#include <wayland-client.h>

namespace {

// Sides beyond this are no display.
constexpr uint32_t maxSide = 32767;

} // namespace

ScreencopyFrame::ScreencopyFrame(zwlr_screencopy_manager_v1* manager, ShmBufferPool& buffers,
                                 wl_output* output)
    : m_buffers(&buffers) {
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

ScreencopyFrame::ScreencopyFrame(QString error) : m_finished(true), m_error(std::move(error)) {}

ScreencopyFrame::~ScreencopyFrame() {
    if (m_proxy)
        zwlr_screencopy_frame_v1_destroy(m_proxy);
}

QImage ScreencopyFrame::take() {
    if (!m_finished || !m_error.isEmpty() || !m_buffer)
        return {};
    return ShmImage::adopt(std::exchange(m_buffer, nullptr)->mapping, m_format, m_width, m_height,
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
    QString error;
    m_buffer = m_buffers->lend(m_format, m_width, m_height, m_stride, error);
    if (!m_buffer)
        return finish(error);
    zwlr_screencopy_frame_v1_copy(m_proxy, m_buffer->proxy);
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
