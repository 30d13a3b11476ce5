#pragma once
// A video stream's settings, and opening an FFmpeg video encoder with them. The encoder list
// probes encoders with the same function, so an encoder that is listed is one the writer opens.

#include "video/media/ffmpeg_ptr.h"
#include "video/media/frame_convert.h"
#include "video/media/media_error.h"

#include <cstdint>
#include <string>

namespace orvalis::media {

// NV12 is stored uncompressed (rawvideo).
enum class VideoCodec { H264, Hevc, Wmv1, Nv12 };

// FFmpeg's codec of a video codec.
AVCodecID codecIdOf(VideoCodec codec);

struct VideoSettings {
    VideoCodec codec = VideoCodec::H264;
    PixelLayout input = PixelLayout::Rgb32;  // what the caller writes (see frame_convert.h)
    int width = 0;
    int height = 0;
    AVRational frameRate{0, 1};  // frames per second
    int64_t bitRate = 0;         // bits per second; 0 leaves the encoder's default
    int profile = -99;           // FF_PROFILE_UNKNOWN, or the H.264 (77 Main) or HEVC (1 Main, 2 Main10) profile
    bool realTime = false;       // fast preset and zero-latency tuning
    // How RGB input is coded, and what the stream and the container are tagged with.
    AVColorSpace colourSpace = AVCOL_SPC_SMPTE170M;
    AVColorPrimaries primaries = AVCOL_PRI_SMPTE170M;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_SMPTE170M;
    int crf = -1;               // constant quality in place of the bit rate; -1 for none
    std::string preset;         // the encoder's preset; empty for the real-time one (or the encoder's own)
    int gop = 0;                // frames between key frames; 0 for the encoder's default
    // -1: the real-time tuning decides (none under zero latency); 0: none, 1: allowed, either way
    // without the zero-latency tuning, so that the encoder may look ahead.
    int bFrames = -1;
};

// Opens codec with the settings; globalHeader: the container keeps the codec configuration in its
// header. BadFormat for settings it refuses.
Result<CodecContextPtr> openVideoEncoder(const AVCodec *codec, const VideoSettings &settings,
                                         bool globalHeader = false);

}  // namespace orvalis::media
