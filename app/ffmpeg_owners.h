#pragma once
// One owner per FFmpeg type the command uses, so that every path out of a function frees
// what it opened. Each deleter is safe on null.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace orvalis::app {

struct InputFormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
// An output context owns its I/O handle too: closed here unless the format has no file.
struct OutputFormatCloser {
    void operator()(AVFormatContext *context) const
    {
        if (!context)
            return;
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecContextFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScaleContextFreer {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
struct ResampleContextFreer {
    void operator()(SwrContext *context) const { swr_free(&context); }
};

using InputFormat = std::unique_ptr<AVFormatContext, InputFormatCloser>;
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using ScaleContext = std::unique_ptr<SwsContext, ScaleContextFreer>;
using ResampleContext = std::unique_ptr<SwrContext, ResampleContextFreer>;

// FFmpeg's own words for an error code.
inline std::string ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace orvalis::app
