#pragma once
// Encoder discovery: the video encoders the media platform lists for an output subtype, and the
// local registration of the first one as the writer's choice.

#include "video/media/media_ids.h"

#include <cstdint>

namespace orvalis {

// How many encoders the platform lists for subtype; 0 when the enumeration fails.
int32_t countEncoders(media::Format subtype);
// Registers the first encoder listed for subtype; registers nothing when none is listed.
void registerFirstEncoder(media::Format subtype);

}  // namespace orvalis
