#pragma once
// Encoder discovery: the video encoders the media layer lists for an output codec, and the local
// registration of the first one as the writer's choice.

#include "video/media/video_encoder.h"

#include <cstdint>

namespace orvalis {

// How many encoders are listed for codec; 0 when the listing fails.
int32_t countEncoders(media::VideoCodec codec);
// Registers the first encoder listed for codec; registers nothing when none is listed.
void registerFirstEncoder(media::VideoCodec codec);

}  // namespace orvalis
