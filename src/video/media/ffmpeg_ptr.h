#pragma once
// Owners for FFmpeg's objects: each frees with its own FFmpeg function, and freeing null is harmless.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace orvalis::media {

// FFmpeg's free functions of both shapes: those that take the pointer's address (and null it)
// and those that take the pointer.
template <typename T, void (*Free)(T **)>
struct FreeAddress {
    void operator()(T *object) const { Free(&object); }
};
template <typename T, void (*Free)(T *)>
struct FreeObject {
    void operator()(T *object) const { Free(object); }
};
struct OutputFormatDeleter {
    void operator()(AVFormatContext *context) const
    {
        if (context && context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, FreeAddress<AVFormatContext, avformat_close_input>>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeAddress<AVCodecContext, avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, FreeAddress<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeAddress<AVPacket, av_packet_free>>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, FreeAddress<AVCodecParameters, avcodec_parameters_free>>;
using SwsPtr = std::unique_ptr<SwsContext, FreeObject<SwsContext, sws_freeContext>>;
using SwrPtr = std::unique_ptr<SwrContext, FreeAddress<SwrContext, swr_free>>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, FreeAddress<AVBufferPool, av_buffer_pool_uninit>>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, FreeObject<AVAudioFifo, av_audio_fifo_free>>;

// FFmpeg's words for an error code, for diagnostics.
inline std::string ffmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace orvalis::media
