/*
 * Translates the host's output type into a codec and profile, and the frame rate and size into a
 * bit rate and frame duration. makeOutputSettings gathers codec, size, rate, bit rate and profile
 * into one VideoSettings, to which initEncoder adds colour tags and the host's options before it
 * opens the encoder. The functions keep no state.
 */
#include "encode/encoder_output_type.h"

namespace orvalis {

using namespace media;

bool codecOfEncoderType(int32_t type, VideoCodec *codec)
{
    switch (type) {
    case encoderH264:
        *codec = VideoCodec::H264;
        return true;
    case encoderWmv1:
        *codec = VideoCodec::Wmv1;
        return true;
    case encoderNv12:
        *codec = VideoCodec::Nv12;
        return true;
    // Both types share one codec; only profileOfEncoderType tells them apart.
    case encoderHevc:
    case encoderHevcMain10:
        *codec = VideoCodec::Hevc;
        return true;
    default:
        return false;
    }
}

bool usesEncoder(int32_t type)
{
    return type == encoderH264 || type == encoderWmv1 || type == encoderHevc || type == encoderHevcMain10;
}

uint32_t profileOfEncoderType(int32_t type)
{
    switch (type) {
    case encoderH264:
        return 77;
    case encoderHevc:
        return 1;
    case encoderHevcMain10:
        return 2;
    default:
        return 0;
    }
}

uint32_t averageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height)
{
    const float rate = static_cast<float>(numerator) / static_cast<float>(denominator);
    // The product is formed in 32 bits and must fit there; initEncoder's usableSize check keeps it
    // to a quarter of that range.
    const float pixels = static_cast<float>(width * height);
    // 1920x1080 at 30/1 gives 2,073,600 x 30 x 0.25 = 15,552,000. The negated test below also
    // catches a NaN.
    const float bitRate = rate * pixels * 0.25f;
    // A camera file may claim thousands of frames a second; the count then stops at what the
    // 32-bit field holds instead of wrapping.
    if (!(bitRate < 4294967296.0f))
        return UINT32_MAX;
    return static_cast<uint32_t>(bitRate);
}

uint32_t hevcAverageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height)
{
    const uint32_t h264 = averageBitRate(numerator, denominator, width, height);
    // UINT32_MAX marks a rate that did not fit, so it is passed on and not halved.
    return h264 == UINT32_MAX ? UINT32_MAX : h264 / 2;
}

int64_t frameDurationOf(uint32_t numerator, uint32_t denominator)
{
    const float rate = static_cast<float>(numerator) / static_cast<float>(denominator);
    // 30/1 gives 333,333. The numerator must not be 0, since an infinite quotient has no int64_t
    // value.
    return static_cast<int64_t>(10'000'000.0f / rate);
}

VideoSettings makeOutputSettings(VideoCodec codec, uint32_t width, uint32_t height, uint32_t numerator,
                                 uint32_t denominator, uint32_t hevcProfile)
{
    const bool hevc = codec == VideoCodec::Hevc;
    VideoSettings settings;
    settings.codec = codec;
    settings.width = static_cast<int>(width);
    settings.height = static_cast<int>(height);
    settings.frameRate = AVRational{static_cast<int>(numerator), static_cast<int>(denominator)};
    settings.bitRate = hevc ? hevcAverageBitRate(numerator, denominator, width, height)
                            : averageBitRate(numerator, denominator, width, height);
    // hevcProfile is not read for H.264, so the 77 that initEncoder passes has no effect.
    if (codec == VideoCodec::H264)
        settings.profile = FF_PROFILE_H264_MAIN;
    if (hevc)
        settings.profile = static_cast<int>(hevcProfile);
    settings.realTime = true;
    return settings;
}

}  // namespace orvalis
