#include "quonk/record/ffmpeg/GifConversion.h"

#include "quonk/record/ffmpeg/AvError.h"

#include <algorithm>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
}

namespace {

using Failure = std::optional<QString>;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct GraphDeleter {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;

// Decodes every frame of a file's video stream in order.
class FrameReader {
public:
    ~FrameReader() {
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    Failure open(const QString& path) {
        int result = avformat_open_input(&m_format, path.toUtf8().constData(), nullptr, nullptr);
        if (result < 0 || (result = avformat_find_stream_info(m_format, nullptr)) < 0)
            return avError(result);
        const AVCodec* decoder = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (m_stream < 0)
            return avError(m_stream);
        m_codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar);
        m_codec->pkt_timebase = m_format->streams[m_stream]->time_base;
        result = avcodec_open2(m_codec, decoder, nullptr);
        return result < 0 ? Failure(avError(result)) : std::nullopt;
    }

    const AVCodecContext* codec() const { return m_codec; }
    AVRational timeBase() const { return m_format->streams[m_stream]->time_base; }
    AVRational frameRate() const { return m_format->streams[m_stream]->avg_frame_rate; }

    Failure each(const std::function<Failure(AVFrame*)>& use) {
        AVPacket* packet = av_packet_alloc();
        const FramePtr frame(av_frame_alloc());
        Failure failure;
        bool draining = false;
        while (!failure) {
            int result = 0;
            if (!draining) {
                result = av_read_frame(m_format, packet);
                if (result == AVERROR_EOF) {
                    draining = true;
                    result = avcodec_send_packet(m_codec, nullptr);
                } else if (result >= 0) {
                    if (packet->stream_index == m_stream)
                        result = avcodec_send_packet(m_codec, packet);
                    av_packet_unref(packet);
                }
                if (result < 0) {
                    failure = avError(result);
                    break;
                }
            }
            while (!failure && (result = avcodec_receive_frame(m_codec, frame.get())) >= 0) {
                failure = use(frame.get());
                av_frame_unref(frame.get());
            }
            if (result == AVERROR_EOF)
                break;
            if (!failure && result != AVERROR(EAGAIN))
                failure = avError(result);
        }
        av_packet_free(&packet);
        return failure;
    }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    int m_stream = -1;
};

AVFilterContext* source(AVFilterGraph* graph, const char* name, int width, int height, int format,
                        AVRational timeBase) {
    const QByteArray arguments =
        QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=1/1")
            .arg(width)
            .arg(height)
            .arg(format)
            .arg(timeBase.num)
            .arg(timeBase.den)
            .toUtf8();
    AVFilterContext* filter = nullptr;
    avfilter_graph_create_filter(&filter, avfilter_get_by_name("buffer"), name,
                                 arguments.constData(), nullptr, graph);
    return filter;
}

AVFilterContext* filter(AVFilterGraph* graph, const char* kind, const char* arguments) {
    AVFilterContext* made = nullptr;
    avfilter_graph_create_filter(&made, avfilter_get_by_name(kind), kind, arguments, nullptr,
                                 graph);
    return made;
}

// Everything the sink has now, handed on; EAGAIN and EOF end it quietly.
Failure pull(AVFilterContext* sink, const std::function<Failure(AVFrame*)>& use) {
    const FramePtr frame(av_frame_alloc());
    int result = 0;
    while ((result = av_buffersink_get_frame(sink, frame.get())) >= 0) {
        Failure failure = use(frame.get());
        av_frame_unref(frame.get());
        if (failure)
            return failure;
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? std::nullopt
                                                              : Failure(avError(result));
}

// Counting colours costs more than mapping them: the palette is made of
// this many frames at most, spread over the clip.
constexpr qint64 paletteFrames = 60;

// The clip's palette as palettegen makes it: one 16×16 frame of 256 colours.
Failure palette(const QString& mp4Path, qint64 frames, FramePtr& made) {
    FrameReader reader;
    if (Failure failure = reader.open(mp4Path))
        return failure;
    const GraphPtr graph(avfilter_graph_alloc());
    AVFilterContext* in = source(graph.get(), "in", reader.codec()->width, reader.codec()->height,
                                 reader.codec()->pix_fmt, reader.timeBase());
    AVFilterContext* generate = filter(graph.get(), "palettegen", "stats_mode=full");
    AVFilterContext* sink = filter(graph.get(), "buffersink", nullptr);
    if (!in || !generate || !sink || avfilter_link(in, 0, generate, 0) < 0 ||
        avfilter_link(generate, 0, sink, 0) < 0 || avfilter_graph_config(graph.get(), nullptr) < 0)
        return QStringLiteral("FFmpeg's palette filters are not available");
    const auto keep = [&made](AVFrame* frame) -> Failure {
        made.reset(av_frame_clone(frame));
        return std::nullopt;
    };
    const qint64 step = std::max<qint64>(1, (frames + paletteFrames - 1) / paletteFrames);
    qint64 index = 0;
    Failure failure = reader.each([&](AVFrame* frame) -> Failure {
        if (index++ % step != 0)
            return std::nullopt;
        const int result = av_buffersrc_add_frame_flags(in, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        return result < 0 ? Failure(avError(result)) : pull(sink, keep);
    });
    if (!failure) {
        const int result = av_buffersrc_add_frame(in, nullptr);
        failure = result < 0 ? Failure(avError(result)) : pull(sink, keep);
    }
    if (!failure && !made)
        failure = QStringLiteral("The clip has no frames");
    return failure;
}

class GifFile {
public:
    ~GifFile() {
        if (m_format && m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        avcodec_free_context(&m_codec);
    }

    Failure open(const QString& path, int width, int height, AVRational timeBase) {
        const QByteArray name = path.toUtf8();
        int result = avformat_alloc_output_context2(&m_format, nullptr, "gif", name.constData());
        if (result < 0)
            return avError(result);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_GIF);
        if (!encoder)
            return QStringLiteral("The GIF encoder is not available");
        m_codec = avcodec_alloc_context3(encoder);
        m_codec->width = width;
        m_codec->height = height;
        m_codec->pix_fmt = AV_PIX_FMT_PAL8;
        m_codec->time_base = timeBase;
        if ((result = avcodec_open2(m_codec, encoder, nullptr)) < 0)
            return avError(result);
        m_stream = avformat_new_stream(m_format, nullptr);
        m_stream->time_base = timeBase;
        avcodec_parameters_from_context(m_stream->codecpar, m_codec);
        if ((result = avio_open(&m_format->pb, name.constData(), AVIO_FLAG_WRITE)) < 0 ||
            (result = avformat_write_header(m_format, nullptr)) < 0)
            return avError(result);
        m_packet = av_packet_alloc();
        return std::nullopt;
    }

    Failure write(AVFrame* frame) {
        int result = avcodec_send_frame(m_codec, frame);
        if (result < 0)
            return avError(result);
        while ((result = avcodec_receive_packet(m_codec, m_packet)) >= 0) {
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if ((result = av_interleaved_write_frame(m_format, m_packet)) < 0)
                return avError(result);
        }
        return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? std::nullopt
                                                                  : Failure(avError(result));
    }

    Failure finish() {
        if (Failure failure = write(nullptr))
            return failure;
        int result = av_write_trailer(m_format);
        if (result >= 0) {
            avio_flush(m_format->pb);
            result = m_format->pb->error;
        }
        av_packet_free(&m_packet);
        return result < 0 ? Failure(avError(result)) : std::nullopt;
    }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_packet = nullptr;
};

} // namespace

namespace GifConversion {

Failure convert(const QString& mp4Path, qint64 frames, const QString& gifPath) {
    FramePtr colours;
    if (Failure failure = palette(mp4Path, frames, colours))
        return failure;
    FrameReader reader;
    if (Failure failure = reader.open(mp4Path))
        return failure;
    const int width = reader.codec()->width;
    const int height = reader.codec()->height;
    const GraphPtr graph(avfilter_graph_alloc());
    AVFilterContext* in =
        source(graph.get(), "in", width, height, reader.codec()->pix_fmt, reader.timeBase());
    AVFilterContext* paletteIn = source(graph.get(), "palette", colours->width, colours->height,
                                        colours->format, AVRational{1, 1});
    AVFilterContext* use =
        filter(graph.get(), "paletteuse", "dither=bayer:bayer_scale=4:diff_mode=rectangle");
    AVFilterContext* sink = filter(graph.get(), "buffersink", nullptr);
    if (!in || !paletteIn || !use || !sink || avfilter_link(in, 0, use, 0) < 0 ||
        avfilter_link(paletteIn, 0, use, 1) < 0 || avfilter_link(use, 0, sink, 0) < 0 ||
        avfilter_graph_config(graph.get(), nullptr) < 0)
        return QStringLiteral("FFmpeg's palette filters are not available");
    colours->pts = 0;
    if (av_buffersrc_add_frame(paletteIn, colours.get()) < 0 ||
        av_buffersrc_add_frame(paletteIn, nullptr) < 0)
        return QStringLiteral("The palette could not be used");
    GifFile gif;
    if (Failure failure = gif.open(gifPath, width, height, reader.timeBase()))
        return failure;
    const auto encode = [&gif](AVFrame* frame) { return gif.write(frame); };
    Failure failure = reader.each([&](AVFrame* frame) -> Failure {
        const int result = av_buffersrc_add_frame_flags(in, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        return result < 0 ? Failure(avError(result)) : pull(sink, encode);
    });
    if (!failure) {
        const int result = av_buffersrc_add_frame(in, nullptr);
        failure = result < 0 ? Failure(avError(result)) : pull(sink, encode);
    }
    if (!failure)
        failure = gif.finish();
    return failure;
}

} // namespace GifConversion
