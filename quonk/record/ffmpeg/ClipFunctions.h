#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What a clip is written as.
struct ClipSettings {
    enum class Format { mp4, gif };
    Format format = Format::mp4;
    QString path;
    // Odd sides are cut to even ones: H.264 in yuv420p needs them.
    QSize size;
    int framesPerSecond = 30;
    // The libavcodec H.264 encoder by name.
    QString h264Encoder = QStringLiteral("libx264");
};

struct ClipWriter;

// What the recording module (quonk-ffmpeg.so) offers. FFmpeg's libraries cost
// the tray tens of MiB, so quonk loads the module on the first recording and
// calls it through this table. A writer is used from one thread at a time.
struct ClipFunctions {
    // Null and the reason when the file or the encoder cannot be opened.
    ClipWriter* (*open)(const ClipSettings& settings, QString* error);
    // A frame shown from `tick` (in 1/framesPerSecond s) on; a tick not after
    // the last one's is moved on by one. False and the reason when it could
    // not be written: the writer takes no more frames but still needs finish.
    bool (*write)(ClipWriter* writer, const QImage& frame, qint64 tick, QString* error);
    // Ends and closes the file and frees the writer, also after a failure;
    // false and the reason when the file is not a whole clip.
    bool (*finish)(ClipWriter* writer, QString* error);
    // Frames written so far.
    qint64 (*frames)(const ClipWriter* writer);
};

// The module's one entry point.
extern "C" const ClipFunctions* quonkClipFunctions();
