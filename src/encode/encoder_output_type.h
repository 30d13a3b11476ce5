#pragma once
// The encoder's output format: the host's type numbers, the bit rate and frame duration that
// follow from the frame rate and size, the output media type and the encoding parameters.

#include "video/media/attributes.h"

#include <cstdint>

namespace orvalis {

// Output types as the host numbers them (ENCODER_H264, ENCODER_WMV1, ENCODER_NV12).
enum EncoderType : int32_t { encoderH264 = 0, encoderWmv1 = 1, encoderNv12 = 2 };

// The video subtype of a type number; false for numbers outside 0..2.
bool subtypeOfEncoderType(int32_t type, media::GUID *subtype);

// A quarter bit per pixel per frame: rate x (width x height) x 0.25 in single precision, truncated;
// UINT32_MAX when that does not fit.
uint32_t averageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height);
// 100-ns units per frame: 10,000,000 / rate in single precision, truncated.
int64_t frameDurationOf(uint32_t numerator, uint32_t denominator);

// The encoding parameters given with every input type: real time and low latency.
media::HRESULT makeRealTimeParameters(media::ComPtr<media::IMFAttributes> *parameters);

// The output type of subtype at that size and rate; a failure leaves *type empty.
media::HRESULT makeOutputType(media::REFGUID subtype, uint32_t width, uint32_t height, uint32_t numerator,
                              uint32_t denominator, media::ComPtr<media::IMFMediaType> *type);

}  // namespace orvalis
