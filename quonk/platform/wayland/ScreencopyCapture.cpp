#include "quonk/platform/wayland/ScreencopyCapture.h"

#include "quonk/platform/wayland/ScreencopyConnection.h"
#include "quonk/platform/wayland/ScreencopyFrame.h"
#include "quonk/platform/wayland/ShmBufferPool.h"

#include <QtConcurrent>
#include <algorithm>
#include <wayland-client-protocol.h>

namespace {

// Generous for a compositor that copies a few frames; a hung one falls back.
constexpr int answerTime = 5000;

constexpr auto idleBufferLife = std::chrono::seconds(10);

} // namespace

ScreencopyCapture::ScreencopyCapture(QByteArray display) : m_display(std::move(display)) {
    m_worker.setMaxThreadCount(1);
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleBufferLife);
    m_idle.callOnTimeout([this] {
        m_worker.start([this] {
            if (!m_buffers)
                return;
            m_buffers.reset();
            m_connection->flush();
        });
    });
}

ScreencopyCapture::~ScreencopyCapture() {
    m_idle.stop();
    m_worker.waitForDone();
}

void ScreencopyCapture::disconnect() {
    m_buffers.reset();
    m_connection.reset();
}

QFuture<QList<ScreencopyCapture::Picture>> ScreencopyCapture::capture(QList<QByteArray> outputs) {
    m_idle.start();
    return QtConcurrent::run(&m_worker, [this, outputs] { return captureNow(outputs); });
}

QList<ScreencopyCapture::Picture> ScreencopyCapture::captureNow(const QList<QByteArray>& outputs) {
    const QDeadlineTimer deadline(answerTime);
    // A kept connection whose compositor went (a restart) is made again.
    if (m_connection && !m_connection->roundtrip(deadline))
        disconnect();
    if (!m_connection)
        m_connection = std::make_unique<ScreencopyConnection>(m_display, deadline);
    QList<Picture> pictures(outputs.size());
    if (m_connection->error().isEmpty()) {
        if (!m_buffers)
            m_buffers = std::make_unique<ShmBufferPool>(m_connection->shm());
        copy(outputs, pictures, deadline);
    }
    // Its own requests, such as destroying the buffers, leave now.
    m_connection->flush();
    for (Picture& picture : pictures) {
        if (picture.image.isNull() && picture.error.isEmpty())
            picture.error = m_connection->error();
    }
    if (!m_connection->error().isEmpty())
        disconnect();
    return pictures;
}

void ScreencopyCapture::copy(const QList<QByteArray>& outputs, QList<Picture>& pictures,
                             QDeadlineTimer deadline) {
    std::vector<std::unique_ptr<ScreencopyFrame>> frames;
    for (const QByteArray& name : outputs) {
        const ScreencopyConnection::Output* output = m_connection->output(name);
        if (!output)
            frames.push_back(std::make_unique<ScreencopyFrame>(
                QStringLiteral("the compositor has no output of that name")));
        else if (output->transform != WL_OUTPUT_TRANSFORM_NORMAL)
            // grim turns such outputs upright; these pixels would lie on their side.
            frames.push_back(std::make_unique<ScreencopyFrame>(
                QStringLiteral("the output is rotated or flipped")));
        else
            frames.push_back(std::make_unique<ScreencopyFrame>(m_connection->manager(), *m_buffers,
                                                               output->proxy));
    }
    m_connection->dispatchUntil(
        [&frames] {
            return std::all_of(frames.begin(), frames.end(),
                               [](const auto& frame) { return frame->finished(); });
        },
        deadline);
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        ScreencopyFrame& frame = *frames[size_t(i)];
        if (!frame.finished())
            continue;
        pictures[i].image = frame.take();
        pictures[i].error = frame.error();
        if (pictures[i].image.isNull() && frame.error().isEmpty())
            pictures[i].error = QStringLiteral("the copy is not a picture");
    }
}
