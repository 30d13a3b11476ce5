#pragma once
// The CPU stitch's primary taps eight pixels at a time with AVX2 gathers, where the processor
// has them (chosen once per process). The planes are addressed from one base with 32-bit
// offsets: deltas[c] is camera c's plane start minus the base.

#include "render/cpu_stitch_map.h"

#include <cstdint>

namespace orvalis {

struct SimdPlanes {
    const uint8_t *base;
    int32_t deltas[8];   // per camera, at most 8 cameras
    int32_t strides[8];
};

bool haveAvx2();
enum class TapMode { Bytes, Store, Add };
// Applies taps[0 .. n) (n a multiple of 8) of n neighbouring pixels: straight into out as bytes
// (Bytes), or their weighted sums (sampleBytes values a pixel) stored into or added to acc.
// sampleBytes 1 (luma) or 2 (chroma).
void applyTapsAvx2(const CpuTap *taps, int n, int sampleBytes, const SimdPlanes &planes, int bias, TapMode mode,
                   int32_t *acc, uint8_t *out);

}  // namespace orvalis
