#pragma once
// The video encoders of a subtype that really open on this machine, and choosing the one the
// sink writer uses for its codec.

#include "video/media/media_ids.h"
#include "video/media/status.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

namespace orvalis::media {

// The encoders of subtype that open here, in a stable order (FFmpeg's); none for uncompressed
// NV12 and for what is not encoded video. MF_E_NOT_STARTED before the platform start-up.
HRESULT listVideoEncoders(Format subtype, std::vector<const AVCodec *> *encoders);
// Makes encoder the writer's choice for its codec. MF_E_NOT_STARTED before the start-up,
// MF_E_TOPO_CODEC_NOT_FOUND for none or for an encoder that does not open here.
HRESULT chooseEncoder(const AVCodec *encoder);

}  // namespace orvalis::media
