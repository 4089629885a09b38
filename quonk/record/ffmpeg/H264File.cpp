#include "quonk/record/ffmpeg/H264File.h"

#include "quonk/record/ffmpeg/AvError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

H264File::~H264File() {
    close();
}

void H264File::close() {
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
    avcodec_free_context(&m_codec);
    sws_freeContext(m_scale);
    m_scale = nullptr;
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

std::optional<QString> H264File::open(const Options& options) {
    m_size = QSize(options.size.width() & ~1, options.size.height() & ~1);
    if (m_size.isEmpty())
        return QStringLiteral("The area is too small to record");
    const QByteArray encoderName = options.encoder.toUtf8();
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.constData());
    if (!encoder)
        return QStringLiteral("The H.264 encoder (%1) is not available").arg(options.encoder);
    const QByteArray path = options.path.toUtf8();
    int result = avformat_alloc_output_context2(&m_format, nullptr, "mp4", path.constData());
    if (result < 0)
        return avError(result);
    m_codec = avcodec_alloc_context3(encoder);
    m_codec->width = m_size.width();
    m_codec->height = m_size.height();
    m_codec->pix_fmt = options.fullChroma ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    m_codec->time_base = AVRational{1, options.framesPerSecond};
    m_codec->framerate = AVRational{options.framesPerSecond, 1};
    m_codec->gop_size = options.framesPerSecond * 2;
    // Every frame thread of x264 holds frames of its own: two keep up with
    // 720p at 30 frames a second, and the memory the tray needs stays small.
    m_codec->thread_count = 2;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* codecOptions = nullptr;
    // Real time on two cores with a short look-ahead, which bounds the frames x264 holds.
    av_dict_set(&codecOptions, "preset", "veryfast", 0);
    av_dict_set(&codecOptions, "crf", QByteArray::number(options.crf).constData(), 0);
    av_dict_set(&codecOptions, "rc-lookahead", "10", 0);
    result = avcodec_open2(m_codec, encoder, &codecOptions);
    av_dict_free(&codecOptions);
    if (result < 0)
        return QStringLiteral("The H.264 encoder (%1) failed to start: %2")
            .arg(options.encoder, avError(result));
    m_stream = avformat_new_stream(m_format, nullptr);
    m_stream->time_base = m_codec->time_base;
    avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    // Each frame reaches the file at once: a full disk shows at the frame that
    // met it, and everything before it is in the file.
    m_format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    m_format->flush_packets = 1;
    result = avio_open(&m_format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return avError(result);
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    result = avformat_write_header(m_format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (result < 0)
        return avError(result);
    m_headerWritten = true;
    m_scale =
        sws_getContext(m_size.width(), m_size.height(), AV_PIX_FMT_BGRA, m_size.width(),
                       m_size.height(), m_codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_frame = av_frame_alloc();
    m_frame->format = m_codec->pix_fmt;
    m_frame->width = m_size.width();
    m_frame->height = m_size.height();
    m_packet = av_packet_alloc();
    if (!m_scale || av_frame_get_buffer(m_frame, 0) < 0)
        return QStringLiteral("Out of memory");
    return std::nullopt;
}

std::optional<QString> H264File::write(const QImage& frame, qint64 tick) {
    if (!m_headerWritten)
        return QStringLiteral("The clip is not open");
    // QImage's 32-bit formats are B, G, R, A in memory on little-endian machines.
    const QImage pixels = frame.format() == QImage::Format_RGB32 ||
                                  frame.format() == QImage::Format_ARGB32 ||
                                  frame.format() == QImage::Format_ARGB32_Premultiplied
                              ? frame
                              : frame.convertToFormat(QImage::Format_RGB32);
    if (pixels.width() < m_size.width() || pixels.height() < m_size.height())
        return QStringLiteral("A frame is smaller than the clip");
    if (av_frame_make_writable(m_frame) < 0)
        return QStringLiteral("Out of memory");
    const uint8_t* source[] = {pixels.constBits()};
    const int sourceStride[] = {int(pixels.bytesPerLine())};
    sws_scale(m_scale, source, sourceStride, 0, m_size.height(), m_frame->data, m_frame->linesize);
    m_lastTick = std::max(tick, m_lastTick + 1);
    m_frame->pts = m_lastTick;
    if (auto failure = sendFrame(m_frame))
        return failure;
    ++m_frames;
    return std::nullopt;
}

std::optional<QString> H264File::sendFrame(AVFrame* frame) {
    int result = avcodec_send_frame(m_codec, frame);
    if (result < 0)
        return avError(result);
    while ((result = avcodec_receive_packet(m_codec, m_packet)) >= 0) {
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        result = av_interleaved_write_frame(m_format, m_packet);
        if (result < 0)
            return avError(result);
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? std::nullopt
                                                              : std::optional(avError(result));
}

std::optional<QString> H264File::finish() {
    std::optional<QString> failure;
    if (!m_headerWritten)
        failure = QStringLiteral("The clip is not open");
    if (!failure)
        failure = sendFrame(nullptr);
    if (!failure) {
        const int result = av_write_trailer(m_format);
        if (result < 0)
            failure = avError(result);
    }
    if (!failure && m_format->pb) {
        avio_flush(m_format->pb);
        if (m_format->pb->error < 0)
            failure = avError(m_format->pb->error);
    }
    m_headerWritten = false;
    close();
    return failure;
}
