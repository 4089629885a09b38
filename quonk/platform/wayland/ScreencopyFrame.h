#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

class ShmBufferPool;
struct ShmBuffer;
struct wl_output;
struct zwlr_screencopy_frame_v1;
struct zwlr_screencopy_manager_v1;

// One output's copy: the buffer the compositor asks for, lent by the pool,
// and the pixels it copies there. It goes on as the connection's events are
// dispatched.
class ScreencopyFrame {
public:
    // Asks for the output's next frame, without the cursor, as grim takes it
    // unless told otherwise.
    ScreencopyFrame(zwlr_screencopy_manager_v1* manager, ShmBufferPool& buffers, wl_output* output);
    // A copy that cannot start, for `error`.
    explicit ScreencopyFrame(QString error);
    ScreencopyFrame(const ScreencopyFrame&) = delete;
    ScreencopyFrame& operator=(const ScreencopyFrame&) = delete;
    ~ScreencopyFrame();

    bool finished() const { return m_finished; }
    // Why the copy failed; empty while it goes on or once it is done.
    QString error() const { return m_error; }
    // The copied pixels, held until the image goes: null unless the copy
    // finished well.
    QImage take();

private:
    static void onBuffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format,
                         uint32_t width, uint32_t height, uint32_t stride);
    static void onFlags(void* data, zwlr_screencopy_frame_v1* frame, uint32_t flags);
    static void onReady(void* data, zwlr_screencopy_frame_v1* frame, uint32_t secondsHigh,
                        uint32_t secondsLow, uint32_t nanoseconds);
    static void onFailed(void* data, zwlr_screencopy_frame_v1* frame);
    static void onBufferDone(void* data, zwlr_screencopy_frame_v1* frame);
    void copy();
    void finish(const QString& error);

    zwlr_screencopy_frame_v1* m_proxy = nullptr;
    ShmBufferPool* m_buffers = nullptr;
    // Version 3 offers every buffer kind before buffer_done; older ones only wl_shm.
    bool m_offersDone = false;
    bool m_offered = false;
    uint32_t m_format = 0;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::shared_ptr<ShmBuffer> m_buffer;
    bool m_yInvert = false;
    bool m_finished = false;
    QString m_error;
};
