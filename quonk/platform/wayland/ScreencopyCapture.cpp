#include "quonk/platform/wayland/ScreencopyCapture.h"

#include "quonk/platform/wayland/ScreencopyConnection.h"
#include "quonk/platform/wayland/ShmImage.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// Generous for a compositor that copies a few frames; a hung one falls back.
constexpr int answerTime = 5000;

QString systemError(const char* what) {
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// One output's copy, from the buffer the compositor asks for to its pixels.
struct Frame {
    zwlr_screencopy_frame_v1* proxy = nullptr;
    wl_shm* shm = nullptr;
    bool offersDone = false;
    uint32_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool offered = false;
    wl_buffer* buffer = nullptr;
    void* data = MAP_FAILED;
    std::size_t size = 0;
    bool yInvert = false;
    bool finished = false;
    QString error;

    Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (proxy)
            zwlr_screencopy_frame_v1_destroy(proxy);
        if (data != MAP_FAILED)
            ::munmap(data, size);
    }

    void finish(const QString& why) {
        if (!finished)
            error = why;
        finished = true;
    }

    // A buffer of the offered kind in fresh shared memory, handed to the
    // compositor to copy into.
    void copy() {
        if (!offered)
            return finish(QStringLiteral("the compositor offers no 32-bit RGB buffer"));
        size = std::size_t(stride) * std::size_t(height);
        const int file = ::memfd_create("quonk-screencopy", MFD_CLOEXEC);
        if (file < 0)
            return finish(systemError("memfd_create"));
        if (::ftruncate(file, off_t(size)) != 0) {
            ::close(file);
            return finish(systemError("ftruncate"));
        }
        data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (data == MAP_FAILED) {
            ::close(file);
            return finish(systemError("mmap"));
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, file, int32_t(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
        wl_shm_pool_destroy(pool);
        ::close(file);
        zwlr_screencopy_frame_v1_copy(proxy, buffer);
    }

    QImage image() {
        void* pixels = std::exchange(data, MAP_FAILED);
        return ShmImage::adopt(pixels, size, format, width, height, stride, yInvert);
    }

    static void onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                         uint32_t height, uint32_t stride) {
        auto* frame = static_cast<Frame*>(data);
        if (frame->offered || !ShmImage::supports(format) || width == 0 || height == 0 ||
            width > 32767 || height > 32767 || stride < width * 4 || stride > width * 8)
            return;
        frame->offered = true;
        frame->format = format;
        frame->width = int(width);
        frame->height = int(height);
        frame->stride = int(stride);
        if (!frame->offersDone)
            frame->copy();
    }
    static void onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<Frame*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }
    static void onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<Frame*>(data)->finish({});
    }
    static void onFailed(void* data, zwlr_screencopy_frame_v1*) {
        static_cast<Frame*>(data)->finish(QStringLiteral("the compositor could not copy it"));
    }
    static void onDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {
    }
    static void onDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
    static void onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
        static_cast<Frame*>(data)->copy();
    }
};

const zwlr_screencopy_frame_v1_listener frameListener{
    &Frame::onBuffer, &Frame::onFlags,  &Frame::onReady,     &Frame::onFailed,
    &Frame::onDamage, &Frame::onDmabuf, &Frame::onBufferDone};

} // namespace

ScreencopyCapture::ScreencopyCapture(QByteArray display) : m_display(std::move(display)) {
    m_worker.setMaxThreadCount(1);
}

ScreencopyCapture::~ScreencopyCapture() {
    m_worker.waitForDone();
}

QFuture<QList<ScreencopyCapture::Picture>> ScreencopyCapture::capture(QList<QByteArray> outputs) {
    return QtConcurrent::run(&m_worker, [this, outputs] { return captureNow(outputs); });
}

QList<ScreencopyCapture::Picture> ScreencopyCapture::captureNow(const QList<QByteArray>& outputs) {
    const QDeadlineTimer deadline(answerTime);
    // A kept connection whose compositor went (a restart) is made again.
    if (m_connection && !m_connection->roundtrip(deadline))
        m_connection.reset();
    if (!m_connection)
        m_connection = std::make_unique<ScreencopyConnection>(m_display, deadline);
    QList<Picture> pictures(outputs.size());
    if (m_connection->error().isEmpty())
        copy(outputs, pictures, deadline);
    // Its own requests, such as destroying the buffers, leave now.
    m_connection->flush();
    for (Picture& picture : pictures) {
        if (picture.image.isNull() && picture.error.isEmpty())
            picture.error = m_connection->error();
    }
    if (!m_connection->error().isEmpty())
        m_connection.reset();
    return pictures;
}

void ScreencopyCapture::copy(const QList<QByteArray>& outputs, QList<Picture>& pictures,
                             QDeadlineTimer deadline) {
    std::vector<std::unique_ptr<Frame>> frames;
    for (const QByteArray& name : outputs) {
        auto frame = std::make_unique<Frame>();
        const ScreencopyConnection::Output* output = m_connection->output(name);
        if (!output) {
            frame->finish(QStringLiteral("the compositor has no output of that name"));
        } else if (output->transform != WL_OUTPUT_TRANSFORM_NORMAL) {
            // grim turns such outputs upright; these pixels would lie on their side.
            frame->finish(QStringLiteral("the output is rotated or flipped"));
        } else {
            frame->shm = m_connection->shm();
            frame->offersDone = zwlr_screencopy_manager_v1_get_version(m_connection->manager()) >=
                                ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION;
            // No cursor, as grim takes it unless told otherwise.
            frame->proxy = zwlr_screencopy_manager_v1_capture_output(m_connection->manager(), 0,
                                                                     output->proxy);
            zwlr_screencopy_frame_v1_add_listener(frame->proxy, &frameListener, frame.get());
        }
        frames.push_back(std::move(frame));
    }
    m_connection->dispatchUntil(
        [&frames] {
            return std::all_of(frames.begin(), frames.end(),
                               [](const auto& frame) { return frame->finished; });
        },
        deadline);
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        Frame& frame = *frames[size_t(i)];
        if (!frame.finished)
            continue;
        if (frame.error.isEmpty())
            pictures[i].image = frame.image();
        pictures[i].error = frame.error;
        if (pictures[i].image.isNull() && frame.error.isEmpty())
            pictures[i].error = QStringLiteral("the copy is not a picture");
    }
}
