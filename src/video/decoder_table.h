#pragma once
// The process-wide decoder table behind the decoder exports: one slot per camera index.

#include "video/zrv_decoder.h"

#include <cstdint>
#include <memory>

namespace orvalis {

// Holds one reference to a decoder and gives it back with Release.
struct DecoderRelease {
    void operator()(ZRVDecoder *decoder) const { decoder->Release(); }
};
using DecoderPtr = std::unique_ptr<ZRVDecoder, DecoderRelease>;

// One camera's slot: its decoder (one reference), the time of the last frame fetched and
// whether the decoder's open failed.
struct DecoderSlot {
    DecoderPtr decoder;
    float currentTime = -1.0f;
    int32_t openFailed = 0;
};

// The slot of a valid index, else null.
DecoderSlot *tableSlot(int32_t index);

// The decoder of a valid index (0 <= index < slot count, slot present), else null.
// The decoder stays owned by the table.
ZRVDecoder *tableDecoder(int32_t index);

// The colour of the decoder whose luma texture is luma; the default (BT.601 limited) for a
// texture no decoder owns.
YuvColour colourOfLumaTexture(uint32_t luma);

}  // namespace orvalis
