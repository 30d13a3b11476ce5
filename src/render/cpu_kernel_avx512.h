#pragma once
// The wider kernels' taps sixteen output pixels at a time with AVX-512 (and its 16-bit dot
// products), where the processor has it: the arithmetic of the AVX2 taps (cpu_kernel_simd.h),
// lane for lane, over twice the lanes, so the numbers are those of kernelSamples.

#include "render/cpu_stitch_simd.h"
#include "render/resampling_kernel.h"

#include <cstdint>

namespace orvalis {

// Whether the processor has the AVX-512 parts the taps use (checked once per process).
bool haveAvx512();

// As applyKernelTapsAvx2, with n a multiple of 16; only where haveAvx512().
void applyKernelTapsAvx512(const CpuTap *taps, int n, int sampleBytes, const SimdPlanes &planes,
                           const KernelTable &table, int bias, TapMode mode, int32_t *acc, uint8_t *out);

}  // namespace orvalis
