#pragma once
// Which of FFmpeg's encoders of a codec open on this machine, each tried by name the way the
// engine tries them (a small picture at 30 fps), so that `probe` can name them: FFmpeg lists
// hardware encoders whether or not their device is there.

#include "support/ffmpeg_owners.h"  // FFmpeg's headers, as the command includes them

#include <string>
#include <vector>

namespace orvalis::app {

struct EncoderTrial {
    std::string name;  // FFmpeg's name: libx264, h264_nvenc, ...
    bool opens = false;
};

// Every encoder of the codec that this FFmpeg build has, in FFmpeg's order of preference.
std::vector<EncoderTrial> tryEncoders(AVCodecID codec);

// "libx264 opens; h264_nvenc, h264_vaapi do not", "none is built in".
std::string trialText(const std::vector<EncoderTrial> &trials);

}  // namespace orvalis::app
