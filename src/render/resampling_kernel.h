#pragma once
// The interpolation kernels with which both renders read the cameras' frames: bilinear (two taps
// a side), Catmull-Rom bicubic (four) and Lanczos-3 (six). One choice for the engine
// (eng_setInterpolation), read by the GL remap pass and the CPU stitch alike.

#include <cstdint>

namespace orvalis {

enum class Interpolation : int32_t { Bilinear = 0, Bicubic = 1, Lanczos3 = 2 };
constexpr int kInterpolationCount = 3;

Interpolation currentInterpolation();
void setCurrentInterpolation(Interpolation kernel);

// Taps along each side: 2, 4 or 6; the taps of a sample at i + f (0 <= f <= 1) lie at
// i - (taps / 2 - 1) .. i + taps / 2.
int kernelTaps(Interpolation kernel);
// The kernel's value at distance x (in pixels) from the sample point.
double kernelValue(Interpolation kernel, double x);

// Per-side weights for the fractions 0, 1/128 .. 128/128, each set summing to 1, for the CPU
// stitch's 7-bit tap fractions.
struct KernelTable {
    static constexpr int kFractions = 129;
    static constexpr int kMaxTaps = 6;
    int taps = 2;
    float weights[kFractions][kMaxTaps] = {};
    // The same padded with zeros to eight, and each doubled for interleaved chroma (U, V, U, V ...).
    alignas(32) float padded[kFractions][8] = {};
    alignas(32) float doubled[kFractions][16] = {};
    // The weights in 2^14 (each set summing to exactly 2^14, so a flat picture stays flat), as
    // pairs of 16-bit halves for the fixed-point taps (cpu_kernel_sample.h): neighbours[f] holds
    // (w0, w1), (w2, w3), (w4, w5); alternate[f] holds (w0, w2), (w1, w3), (w4, w5). Unused
    // halves are 0.
    int16_t fixed[kFractions][kMaxTaps] = {};
    alignas(16) int32_t neighbours[kFractions][4] = {};
    alignas(16) int32_t alternate[kFractions][4] = {};
};
const KernelTable &kernelTable(Interpolation kernel);

// GLSL of `vec4 sharpSample(sampler2D t, vec2 st, vec2 size)`: the texture of size texels read at
// st through the kernel, its taps at texel centres clamped to the edge.
const char *kernelSampleText(Interpolation kernel);

}  // namespace orvalis
