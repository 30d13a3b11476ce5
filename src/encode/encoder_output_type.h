#pragma once
// The encoder's output format: the host's type numbers, the bit rate and frame duration that
// follow from the frame rate and size, the output media type and the encoding parameters.

#include "video/media/attributes.h"

#include <cstdint>

namespace orvalis {

// Output types as the host numbers them (ENCODER_H264, ENCODER_WMV1, ENCODER_NV12, ENCODER_HEVC,
// ENCODER_HEVC_MAIN10).
enum EncoderType : int32_t {
    encoderH264 = 0,
    encoderWmv1 = 1,
    encoderNv12 = 2,
    encoderHevc = 3,
    encoderHevcMain10 = 4
};

// The video subtype of a type number; false for numbers outside 0..4.
bool subtypeOfEncoderType(int32_t type, media::Format *subtype);
// Whether a type number is written through an encoder of the machine's (all but NV12).
bool usesEncoder(int32_t type);
// The Key::Profile value of a type: 77 (H.264 Main), 1 (HEVC Main), 2 (HEVC Main10), 0 for none.
uint32_t profileOfEncoderType(int32_t type);

// A quarter bit per pixel per frame: rate x (width x height) x 0.25 in single precision, truncated;
// UINT32_MAX when that does not fit.
uint32_t averageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height);
// 100-ns units per frame: 10,000,000 / rate in single precision, truncated.
int64_t frameDurationOf(uint32_t numerator, uint32_t denominator);

// The encoding parameters given with every input type: real time and low latency.
media::HRESULT makeRealTimeParameters(media::ComPtr<media::Attributes> *parameters);

// HEVC reaches the quality of H.264 at about half the rate: an eighth of a bit per pixel.
uint32_t hevcAverageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height);

// The output type of subtype at that size and rate; a failure leaves *type empty. HEVC types carry
// hevcProfile (1 Main, 2 Main10).
media::HRESULT makeOutputType(media::Format subtype, uint32_t width, uint32_t height, uint32_t numerator,
                              uint32_t denominator, media::ComPtr<media::MediaType> *type,
                              uint32_t hevcProfile = 1);

}  // namespace orvalis
