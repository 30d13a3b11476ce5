#pragma once
// Small helpers of the sink writer for reading media types and mapping subtypes to FFmpeg codecs.

#include "video/media/attributes.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstdint>
#include <vector>

namespace orvalis::media {

// The value at key, or fallback when it is absent or of another kind.
uint32_t uint32Or(Attributes *attributes, Key key, uint32_t fallback);
Format guidOr(Attributes *attributes, Key key, Format fallback);
// The blob at key; empty when absent.
std::vector<uint8_t> blobOf(Attributes *attributes, Key key);

// FFmpeg's codec for a video or audio subtype the writer produces; AV_CODEC_ID_NONE for others.
// NV12 is stored uncompressed (rawvideo), PCM as signed 16-bit little-endian.
AVCodecID videoCodecOf(Format subtype);
AVCodecID audioCodecOf(Format subtype);

}  // namespace orvalis::media
