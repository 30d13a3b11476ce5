#pragma once
// The video encoders the writer can use: per codec, FFmpeg's encoders that really open here with
// the writer's settings (probed once, in FFmpeg's order), their class identifiers, and the one
// chosen by local registration.

#include "video/media/guids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

namespace orvalis::media {

// The encoders of codec that open on this machine, in a stable order. Probed on first use.
const std::vector<const AVCodec *> &workingEncoders(AVCodecID codec);

// A class identifier derived from the encoder's name, so it is the same in every run.
GUID classIdOf(const AVCodec *encoder);
// The video encoder with that class identifier, or null.
const AVCodec *encoderWithClassId(GUID classId);

// Makes encoder the writer's choice for its codec.
void registerEncoderLocally(const AVCodec *encoder);
// The registered encoder of codec, else the first working one, else null.
const AVCodec *chosenEncoder(AVCodecID codec);

}  // namespace orvalis::media
