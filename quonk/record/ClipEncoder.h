#pragma once

#include "quonk/record/ffmpeg/ClipFunctions.h"

#include <QImage>
#include <QList>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Encodes frames into a clip on a thread of its own. The queue between the
// recorder and the encoder holds a bounded number of bytes: a frame that
// finds it full is dropped, so a slow encoder costs frames, never memory.
class ClipEncoder {
public:
    struct Result {
        qint64 frames = 0;
        // The first failure: the module, the file, the encoder or the disk.
        std::optional<QString> failure;
    };

    // Opens the clip on the encoder's thread; a failure shows in failure().
    explicit ClipEncoder(ClipSettings settings, qsizetype queueBytes = 32 << 20);
    // Finishes the clip if finish() was not called.
    ~ClipEncoder();
    ClipEncoder(const ClipEncoder&) = delete;
    ClipEncoder& operator=(const ClipEncoder&) = delete;

    // False when the frame was dropped: the queue is full or encoding failed.
    bool push(QImage frame, qint64 tick);
    // The first failure so far; any thread.
    std::optional<QString> failure() const;
    // Encodes what is queued and closes the clip; blocks until then.
    Result finish();

private:
    struct Frame {
        QImage pixels;
        qint64 tick;
    };

    void run();

    const ClipSettings m_settings;
    const qsizetype m_queueBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<Frame> m_queue;
    qsizetype m_queuedBytes = 0;
    bool m_ending = false;
    Result m_result;
    std::thread m_thread;
};
