#pragma once
// The encoder's output format: the host's type numbers, the bit rate and frame duration that
// follow from the frame rate and size, and the video stream's settings.

#include "video/media/video_encoder.h"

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

// The video codec of a type number; false for numbers outside 0..4.
bool codecOfEncoderType(int32_t type, media::VideoCodec *codec);
// Whether a type number is written through an encoder of the machine's (all but NV12).
bool usesEncoder(int32_t type);
// The profile of a type: 77 (H.264 Main), 1 (HEVC Main), 2 (HEVC Main10), 0 for none.
uint32_t profileOfEncoderType(int32_t type);

// A quarter bit per pixel per frame: rate x (width x height) x 0.25 in single precision, truncated;
// UINT32_MAX when that does not fit.
uint32_t averageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height);
// 100-ns units per frame: 10,000,000 / rate in single precision, truncated.
int64_t frameDurationOf(uint32_t numerator, uint32_t denominator);

// HEVC reaches the quality of H.264 at about half the rate: an eighth of a bit per pixel.
uint32_t hevcAverageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height);

// The output of codec at that size and rate, written in real time (fast preset, low latency):
// its bit rate, H.264 Main, or for HEVC hevcProfile (1 Main, 2 Main10); RGB32 input.
media::VideoSettings makeOutputSettings(media::VideoCodec codec, uint32_t width, uint32_t height, uint32_t numerator,
                                        uint32_t denominator, uint32_t hevcProfile = 1);

}  // namespace orvalis
