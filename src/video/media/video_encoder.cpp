#include "video/media/video_encoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstring>

namespace orvalis::media {
namespace {

// x264's names for the H.264 profiles the media types carry.
const char *x264ProfileName(int profile)
{
    switch (profile) {
    case FF_PROFILE_H264_BASELINE:
    case FF_PROFILE_H264_CONSTRAINED_BASELINE:
        return "baseline";
    case FF_PROFILE_H264_MAIN:
        return "main";
    case FF_PROFILE_H264_HIGH:
        return "high";
    default:
        return nullptr;
    }
}

// Real time on x264 means a fast preset and no frame delay (no look-ahead, no B-frames), with a VBV
// of one second at the average rate so the stream never bursts far above it. A host's preset
// replaces the fast one; saying whether B-frames may come drops the zero-latency tuning; a constant quality
// replaces the rate and its VBV. The fast preset keeps the picture well above 35 dB PSNR at the
// engine's rate of a quarter bit per pixel. x265 goes the same way (its fastest presets keep up
// with 8K on a workstation), with its banner and per-stream statistics kept off the console.
bool configureX26x(AVCodecContext *context, const VideoSettings &settings, bool hevc)
{
    void *options = context->priv_data;
    const char *preset = !settings.preset.empty() ? settings.preset.c_str()
                         : !settings.realTime     ? nullptr
                         : hevc                   ? "ultrafast"
                                                  : "superfast";
    if (preset && av_opt_set(options, "preset", preset, 0) < 0)
        return false;
    if (settings.realTime && settings.bFrames < 0 && av_opt_set(options, "tune", "zerolatency", 0) < 0)
        return false;
    if (settings.bFrames == 0)
        context->max_b_frames = 0;
    if (settings.crf >= 0 && av_opt_set_double(options, "crf", settings.crf, 0) < 0)
        return false;
    const char *profile = !hevc                                        ? x264ProfileName(settings.profile)
                          : settings.profile == FF_PROFILE_HEVC_MAIN_10 ? "main10"
                          : settings.profile == FF_PROFILE_HEVC_MAIN    ? "main"
                                                                        : nullptr;
    if (settings.profile != FF_PROFILE_UNKNOWN && (!profile || av_opt_set(options, "profile", profile, 0) < 0))
        return false;
    if (hevc && av_opt_set(options, "x265-params", "log-level=error", 0) < 0)
        return false;
    if (settings.bitRate > 0 && settings.crf < 0) {
        context->rc_max_rate = settings.bitRate;
        context->rc_buffer_size = settings.bitRate > INT32_MAX ? INT32_MAX : static_cast<int>(settings.bitRate);
    }
    return true;
}

// Another encoder (NVENC, VA-API, Quick Sync): its own preset names, and its constant-quality
// option under whichever name it has.
bool configureOther(AVCodecContext *context, const VideoSettings &settings)
{
    void *options = context->priv_data;
    if (!settings.preset.empty() && av_opt_set(options, "preset", settings.preset.c_str(), 0) < 0)
        return false;
    if (settings.crf >= 0) {
        for (const char *name : {"crf", "cq", "qp"})
            if (av_opt_set_int(options, name, settings.crf, 0) >= 0)
                return true;
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = settings.crf * FF_QP2LAMBDA;
    }
    return true;
}

bool takesFormat(const AVCodec *codec, AVPixelFormat wanted)
{
    if (!codec->pix_fmts)
        return false;
    for (const AVPixelFormat *format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == wanted)
            return true;
    return false;
}

// The pixel format the writer hands the encoder: planar 4:2:0 where it takes it, else NV12, else
// its first format; 10-bit planar 4:2:0 for HEVC Main10.
AVPixelFormat encoderPixelFormat(const AVCodec *codec, int profile)
{
    if (codec->id == AV_CODEC_ID_HEVC && profile == FF_PROFILE_HEVC_MAIN_10)
        return takesFormat(codec, AV_PIX_FMT_YUV420P10LE) ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_NONE;
    if (!codec->pix_fmts || takesFormat(codec, AV_PIX_FMT_YUV420P))
        return AV_PIX_FMT_YUV420P;
    return takesFormat(codec, AV_PIX_FMT_NV12) ? AV_PIX_FMT_NV12 : codec->pix_fmts[0];
}

}  // namespace

AVCodecID codecIdOf(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264: return AV_CODEC_ID_H264;
    case VideoCodec::Hevc: return AV_CODEC_ID_HEVC;
    case VideoCodec::Wmv1: return AV_CODEC_ID_WMV1;
    case VideoCodec::Nv12: break;
    }
    return AV_CODEC_ID_RAWVIDEO;
}

Result<CodecContextPtr> openVideoEncoder(const AVCodec *codec, const VideoSettings &settings, bool globalHeader)
{
    const MediaError refused{Errc::BadFormat, std::string(codec ? codec->name : "no encoder") +
                                                  " refuses the settings"};
    if (!codec || settings.width <= 0 || settings.height <= 0 || settings.frameRate.num <= 0 ||
        settings.frameRate.den <= 0)
        return refused;
    CodecContextPtr made(avcodec_alloc_context3(codec));
    if (!made)
        return MediaError{Errc::OutOfMemory, "no memory for an encoder"};
    made->width = settings.width;
    made->height = settings.height;
    made->sample_aspect_ratio = AVRational{1, 1};
    made->time_base = av_inv_q(settings.frameRate);
    made->framerate = settings.frameRate;
    made->pix_fmt =
        codec->id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_NV12 : encoderPixelFormat(codec, settings.profile);
    if (made->pix_fmt == AV_PIX_FMT_NONE)
        return refused;
    // Constant quality leaves the rate to the encoder.
    made->bit_rate = settings.crf >= 0 ? 0 : settings.bitRate;
    // The matrix RGB is converted with, in video range, and what it holds; saying so keeps players
    // from guessing by the picture size.
    made->colorspace = settings.colourSpace;
    made->color_primaries = settings.primaries;
    made->color_trc = settings.transfer;
    made->color_range = AVCOL_RANGE_MPEG;
    if (settings.gop > 0)
        made->gop_size = settings.gop;
    made->thread_count = 0;  // the encoder's own choice of threads
    if (globalHeader)
        made->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const bool h264 = codec->id == AV_CODEC_ID_H264, hevc = codec->id == AV_CODEC_ID_HEVC;
    // Baseline, Main and High carry 8-bit 4:2:0 only; asking an RGB or 4:4:4 encoder for them
    // would only make it complain. Main10 needs 10-bit 4:2:0.
    if (h264 && settings.profile != FF_PROFILE_UNKNOWN && made->pix_fmt != AV_PIX_FMT_YUV420P &&
        made->pix_fmt != AV_PIX_FMT_NV12)
        return refused;
    if (hevc && settings.profile == FF_PROFILE_HEVC_MAIN_10 && made->pix_fmt != AV_PIX_FMT_YUV420P10LE)
        return refused;
    if ((h264 || hevc) && settings.profile != FF_PROFILE_UNKNOWN)
        made->profile = settings.profile;
    const bool x26x = std::strcmp(codec->name, h264 ? "libx264" : "libx265") == 0;
    if ((h264 || hevc) && !(x26x ? configureX26x(made.get(), settings, hevc) : configureOther(made.get(), settings)))
        return refused;
    if (int error = avcodec_open2(made.get(), codec, nullptr); error < 0)
        return ffmpegError(Errc::BadFormat, codec->name, error);
    return made;
}

}  // namespace orvalis::media
