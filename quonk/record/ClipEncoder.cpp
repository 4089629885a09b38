#include "quonk/record/ClipEncoder.h"

#include "quonk/record/ClipModule.h"

ClipEncoder::ClipEncoder(ClipSettings settings, qsizetype queueBytes)
    : m_settings(std::move(settings)), m_queueBytes(queueBytes), m_thread([this] { run(); }) {}

ClipEncoder::~ClipEncoder() {
    finish();
}

bool ClipEncoder::push(QImage frame, qint64 tick) {
    const std::lock_guard lock(m_mutex);
    // One frame always fits, however large, so a big screen still records.
    if (m_ending || m_result.failure ||
        (!m_queue.isEmpty() && m_queuedBytes + frame.sizeInBytes() > m_queueBytes))
        return false;
    m_queuedBytes += frame.sizeInBytes();
    m_queue.append({std::move(frame), tick});
    m_wake.notify_one();
    return true;
}

std::optional<QString> ClipEncoder::failure() const {
    const std::lock_guard lock(m_mutex);
    return m_result.failure;
}

ClipEncoder::Result ClipEncoder::finish() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
    const std::lock_guard lock(m_mutex);
    return m_result;
}

void ClipEncoder::run() {
    const ClipFunctions* clip = ClipModule::functions();
    QString error;
    ClipWriter* writer = clip ? clip->open(m_settings, &error) : nullptr;
    if (!writer) {
        const std::lock_guard lock(m_mutex);
        m_result.failure =
            clip ? error : QStringLiteral("The recording module could not be loaded");
        return;
    }
    bool failed = false;
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_ending || !m_queue.isEmpty(); });
        if (m_queue.isEmpty())
            break;
        Frame frame = m_queue.takeFirst();
        m_queuedBytes -= frame.pixels.sizeInBytes();
        lock.unlock();
        if (!failed && !clip->write(writer, frame.pixels, frame.tick, &error)) {
            failed = true;
            lock.lock();
            m_result.failure = error;
            m_queue.clear();
            m_queuedBytes = 0;
        }
    }
    const qint64 frames = clip->frames(writer);
    const bool finished = clip->finish(writer, &error);
    const std::lock_guard lock(m_mutex);
    m_result.frames = frames;
    if (!finished && !m_result.failure)
        m_result.failure = error;
}
