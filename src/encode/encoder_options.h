#pragma once
// The host's encoder options (setEncoderOptions) and the output's colour tags, as the writer
// takes them: fields of the video stream's settings.

#include "render/yuv_colour.h"
#include "video/media/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orvalis {

// The encoder the host named (null: the machine's first), for initEncoder to register.
const AVCodec *namedEncoder();
// Sets the options' bit rate, when one is set, and their quality, preset, GOP and B-frames.
void applyEncoderOptions(media::VideoSettings &settings);
// Tags the output with the matrix, primaries and transfer of colour (range is always video).
void tagOutputColour(media::VideoSettings &settings, const YuvColour &colour);

}  // namespace orvalis
