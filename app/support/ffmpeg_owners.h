#pragma once
// The FFmpeg owners of the command: the engine's own header-only set (no engine code is linked
// through it), under the names the command uses. Each deleter is safe on null.

#include "video/media/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace orvalis::app {

using InputFormat = media::InputFormatPtr;
using OutputFormat = media::OutputFormatPtr;
using CodecContext = media::CodecContextPtr;
using Frame = media::FramePtr;
using Packet = media::PacketPtr;
using ScaleContext = media::SwsPtr;
using ResampleContext = media::SwrPtr;

// FFmpeg's own words for an error code.
inline std::string ffmpegError(int code) { return media::ffmpegErrorText(code); }

}  // namespace orvalis::app
