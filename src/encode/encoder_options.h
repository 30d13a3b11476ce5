#pragma once
// The host's encoder options (setEncoderOptions) and the output's colour tags, as the writer
// takes them: attributes of the output type and the encoding parameters.

#include "render/yuv_colour.h"
#include "video/media/attributes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orvalis {

// The encoder the host named (null: the machine's first), for initEncoder to register.
const AVCodec *namedEncoder();
// Sets the options' bit rate on the output type, when one is set.
media::HRESULT applyEncoderRate(media::MediaType *outputType);
// Adds the options' quality, preset, GOP and B-frame parameters to the encoding parameters.
media::HRESULT addEncoderParameters(media::Attributes *parameters);
// Tags the output type with the matrix, primaries and transfer of colour (range is always video).
media::HRESULT tagOutputColour(media::MediaType *outputType, const YuvColour &colour);

}  // namespace orvalis
