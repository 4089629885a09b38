#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

// An MP4 file of H.264 frames, moov first (faststart) once it is finished.
class H264File {
public:
    struct Options {
        QString path;
        QSize size;
        int framesPerSecond = 30;
        QString encoder;
        // yuv420p plays everywhere; yuv444p keeps colours for a later conversion.
        bool fullChroma = false;
        int crf = 23;
    };

    H264File() = default;
    ~H264File();
    H264File(const H264File&) = delete;
    H264File& operator=(const H264File&) = delete;

    // The reason when it cannot be opened.
    std::optional<QString> open(const Options& options);
    std::optional<QString> write(const QImage& frame, qint64 tick);
    // Drains the encoder and writes the index; the file is closed either way.
    std::optional<QString> finish();
    qint64 frames() const { return m_frames; }

private:
    std::optional<QString> sendFrame(AVFrame* frame);
    void close();

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    SwsContext* m_scale = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    QSize m_size;
    bool m_headerWritten = false;
    qint64 m_lastTick = -1;
    qint64 m_frames = 0;
};
