#pragma once

#include "quonk/platform/RecordingSource.h"
#include "quonk/record/ffmpeg/ClipFunctions.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class ClipEncoder;

// Records a rectangle of the screen into a clip: picks it, reads frames at
// the chosen rate on a steady clock, hands them to the encoder and reports by
// signals. One recording at a time. Main thread only.
class Recorder : public QObject {
    Q_OBJECT
public:
    struct Options {
        ClipSettings::Format format = ClipSettings::Format::mp4;
        int framesPerSecond = 30;
        std::chrono::milliseconds limit = std::chrono::minutes(5);
    };

    struct Stats {
        qint64 frames = 0;
        // Frames not read because the encoder was behind.
        qint64 dropped = 0;
        std::chrono::milliseconds length{0};
        // From the stop to the clip's file closed.
        std::chrono::milliseconds finishing{0};
    };

    explicit Recorder(RecordingSource* source, QObject* parent = nullptr);
    ~Recorder() override;

    // GIFs play at no more than this.
    static constexpr int gifFramesPerSecond = 15;

    // Where clips are written (mode 0700, beside the unsent folder); a clip
    // that failed stays there. Empty when it cannot be made.
    static QString folder();

    // Picking or recording.
    bool isBusy() const { return m_busy; }
    bool isRecording() const { return bool(m_encoder); }
    std::chrono::milliseconds elapsed() const;

    // Returns once the clip is done, failed or cancelled.
    QCoro::Task<> record(RecordingSource::Pick pick, Options options);
    // Ends the recording in progress; nothing while picking or idle.
    void stop();

signals:
    void started();
    // Once a second while recording.
    void ticked(std::chrono::milliseconds elapsed);
    // The clip's file, "mp4" or "gif"; the file is the receiver's.
    void finished(QString path, QString extension, Recorder::Stats stats);
    // Nothing was recorded, or the clip broke off; what was recorded stays at
    // `kept` (empty: nothing was).
    void failed(QString message, QString kept);
    // Recording ended, one way or another.
    void ended();

private:
    void readFrame();
    void take(QImage frame, qint64 tick);

    RecordingSource* m_source;
    bool m_busy = false;
    QRect m_rect;
    int m_framesPerSecond = 30;
    std::chrono::milliseconds m_limit{0};
    std::unique_ptr<ClipEncoder> m_encoder;
    QElapsedTimer m_clock;
    qint64 m_lastTick = -1;
    qint64 m_dropped = 0;
    // Logged once a recording.
    bool m_readFailed = false;
    bool m_reading = false;
    QTimer m_frames;
    QTimer m_seconds;
    // Fires when stop() is called or the recording fails.
    QTimer m_stop;
};
