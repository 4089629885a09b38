#include "quonk/record/ffmpeg/ClipFunctions.h"
#include "quonk/record/ffmpeg/GifConversion.h"
#include "quonk/record/ffmpeg/H264File.h"

#include <QFile>

extern "C" {
#include <libavutil/log.h>
}

// A GIF is first an MP4 of all its colours beside it, made into the GIF when
// the clip ends: one palette for the clip needs every frame seen first.
struct ClipWriter {
    ClipSettings settings;
    H264File file;
    bool failed = false;

    QString h264Path() const {
        return settings.format == ClipSettings::Format::gif
                   ? settings.path + QStringLiteral(".frames.mp4")
                   : settings.path;
    }
};

namespace {

ClipWriter* open(const ClipSettings& settings, QString* error) {
    // The encoders' reports of every clip would fill the log; failures come back as errors.
    av_log_set_level(AV_LOG_ERROR);
    auto* writer = new ClipWriter{settings, {}, false};
    const bool gif = settings.format == ClipSettings::Format::gif;
    const std::optional<QString> failure =
        writer->file.open({.path = writer->h264Path(),
                           .size = settings.size,
                           .framesPerSecond = settings.framesPerSecond,
                           .encoder = settings.h264Encoder,
                           .fullChroma = gif,
                           .crf = gif ? 12 : 23});
    if (failure) {
        *error = *failure;
        writer->file.finish();
        QFile::remove(writer->h264Path());
        delete writer;
        return nullptr;
    }
    return writer;
}

bool write(ClipWriter* writer, const QImage& frame, qint64 tick, QString* error) {
    if (writer->failed) {
        *error = QStringLiteral("The clip stopped after an error");
        return false;
    }
    if (const std::optional<QString> failure = writer->file.write(frame, tick)) {
        writer->failed = true;
        *error = *failure;
        return false;
    }
    return true;
}

bool finish(ClipWriter* writer, QString* error) {
    const qint64 frames = writer->file.frames();
    std::optional<QString> failure = writer->file.finish();
    if (!failure && writer->settings.format == ClipSettings::Format::gif) {
        failure = GifConversion::convert(writer->h264Path(), frames, writer->settings.path);
        if (!failure)
            QFile::remove(writer->h264Path());
    }
    delete writer;
    if (failure)
        *error = *failure;
    return !failure;
}

qint64 frames(const ClipWriter* writer) {
    return writer->file.frames();
}

} // namespace

extern "C" Q_DECL_EXPORT const ClipFunctions* quonkClipFunctions() {
    static const ClipFunctions functions{&open, &write, &finish, &frames};
    return &functions;
}
