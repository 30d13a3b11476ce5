#pragma once
// The video encoders the writer can use: per codec, FFmpeg's encoders that really open here with
// the writer's settings (probed once, in FFmpeg's order), and the one chosen for each codec.

#include "video/media/media_ids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

namespace orvalis::media {

// The encoders of codec that open on this machine, in a stable order. Probed on first use.
const std::vector<const AVCodec *> &workingEncoders(AVCodecID codec);

// Makes encoder the writer's choice for its codec.
void registerEncoderLocally(const AVCodec *encoder);
// The registered encoder of codec, else the first working one, else null.
const AVCodec *chosenEncoder(AVCodecID codec);

}  // namespace orvalis::media
