#pragma once
// The wider kernels' taps (cpu_kernel_sample.h) eight output pixels at a time with AVX2, a pixel
// in each lane: every row of each pixel's taps gathered as 32-bit words of four bytes (luma) or
// two U, V pairs (chroma), weighted by 16-bit multiply-adds of the kernel's fixed-point weights,
// first along the rows, then down them. The numbers are those of kernelSamples.

#include "render/cpu_stitch_simd.h"
#include "render/resampling_kernel.h"

#include <cstdint>

namespace orvalis {

// Applies taps[0 .. n) (n a multiple of 8) of n neighbouring pixels as applyTapsAvx2 does, through
// table (4 or 6 taps a side). Taps marked kCpuTapEdge are applied as taps of no weight: the
// caller applies them itself (they read the plane's edge).
void applyKernelTapsAvx2(const CpuTap *taps, int n, int sampleBytes, const SimdPlanes &planes,
                         const KernelTable &table, int bias, TapMode mode, int32_t *acc, uint8_t *out);

// The same through the widest vectors the processor has: sixteen pixels at a time where it has
// AVX-512 (cpu_kernel_avx512.h), the rest eight at a time. n a multiple of 8.
void applyKernelTapsVector(const CpuTap *taps, int n, int sampleBytes, const SimdPlanes &planes,
                           const KernelTable &table, int bias, TapMode mode, int32_t *acc, uint8_t *out);

}  // namespace orvalis
