#pragma once
// The CPU stitch's taps through a wider kernel (resampling_kernel.h), one at a time: each tap's
// camera pixel (ix + fx / 128, iy + fy / 128) read over taps x taps pixels with the kernel's
// separable weights in fixed point, the pixels past the plane's edge reading the edge, as the
// GL's clamp to edge does. The vector taps (cpu_kernel_simd.h) compute the same numbers.

#include "render/cpu_stitch_map.h"
#include "render/resampling_kernel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvalis {

// Where the planes are and how large: per camera, its plane, bytes per row and size in pixels.
struct CpuPlanes {
    const uint8_t *const *planes;
    const int *strides;
    const int *widths;
    const int *heights;
};

// A row's weighted sum (weights in 2^14) brought to 2^6 per level, where it fits 16 bits.
inline int32_t kernelRowLevel(int32_t sum) { return (sum + 128) >> 8; }
// The rows' weighted sum (2^20 per level) as 2^14 per level within the levels 0..255, where the
// kernel rings past them.
inline int32_t kernelLevels(int32_t sum) { return std::clamp((sum + 32) >> 6, 0, 255 << 14); }

// The tap's values of its Bytes channels in 2^14 per level, as the bilinear taps give them.
template <int Bytes>
inline void kernelSamples(const CpuTap &t, const CpuPlanes &planes, const KernelTable &table, int32_t *values)
{
    const uint32_t camera = t.source >> kCpuCameraShift;
    const uint32_t offset = t.source & kCpuOffsetMask;
    const int stride = planes.strides[camera];
    const int w = planes.widths[camera], h = planes.heights[camera];
    const int iy = static_cast<int>(offset / static_cast<uint32_t>(stride));
    const int ix = static_cast<int>(offset % static_cast<uint32_t>(stride)) / Bytes;
    const int taps = table.taps;
    const int first = 1 - taps / 2;
    const int16_t *wx = table.fixed[t.fx];
    const int16_t *wy = table.fixed[t.fy];
    const uint8_t *plane = planes.planes[camera];
    const bool inside = ix + first >= 0 && ix + first + taps <= w && iy + first >= 0 && iy + first + taps <= h;
    int32_t sums[Bytes] = {};
    for (int j = 0; j < taps; ++j) {
        const int y = inside ? iy + first + j : std::clamp(iy + first + j, 0, h - 1);
        const uint8_t *p = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int ch = 0; ch < Bytes; ++ch) {
            int32_t row = 0;
            for (int i = 0; i < taps; ++i) {
                const int x = inside ? ix + first + i : std::clamp(ix + first + i, 0, w - 1);
                row += wx[i] * p[x * Bytes + ch];
            }
            sums[ch] += wy[j] * kernelRowLevel(row);
        }
    }
    for (int ch = 0; ch < Bytes; ++ch)
        values[ch] = kernelLevels(sums[ch]);
}

}  // namespace orvalis
