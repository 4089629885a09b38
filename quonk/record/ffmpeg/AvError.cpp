#include "quonk/record/ffmpeg/AvError.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

QString avError(int code) {
    if (code == AVERROR(ENOSPC) || code == AVERROR(EFBIG) || code == AVERROR(EDQUOT))
        return QStringLiteral("The disk is full");
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
