#include "render/cpu_stitch_simd.h"
#include "render/cpu_stitch_lanes.h"

#include <immintrin.h>

namespace orvalis {

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

namespace {

struct Lanes {
    __m256i top, bottom;  // four source bytes at the tap's row and the row below
    __m256i fx, fy, weight;
};

// Eight taps: their source words gathered, their fractions and weights unpacked. The bottom
// word of a luma tap is read from two bytes before its pixel, so that no read passes the last
// byte of the plane; its two pixels are then bytes 2 and 3.
__attribute__((target("avx2"))) inline Lanes gatherTaps(const CpuTap *taps, int sampleBytes,
                                                           const SimdPlanes &planes, __m256i deltas, __m256i strides)
{
    const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps));
    const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps + 4));
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i a = _mm256_permutevar8x32_epi32(t0, split), b = _mm256_permutevar8x32_epi32(t1, split);
    const __m256i source = _mm256_permute2x128_si256(a, b, 0x20);
    const __m256i packed = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i camera = _mm256_srli_epi32(source, kCpuCameraShift);
    const __m256i offset = _mm256_and_si256(source, _mm256_set1_epi32(static_cast<int>(kCpuOffsetMask)));
    const __m256i index = _mm256_add_epi32(offset, _mm256_permutevar8x32_epi32(deltas, camera));
    const __m256i below = _mm256_add_epi32(index, _mm256_permutevar8x32_epi32(strides, camera));
    const auto *base = reinterpret_cast<const int *>(planes.base);
    Lanes lanes;
    lanes.top = _mm256_i32gather_epi32(base, index, 1);
    if (sampleBytes == 1)
        lanes.bottom = _mm256_srli_epi32(_mm256_i32gather_epi32(base, _mm256_sub_epi32(below, _mm256_set1_epi32(2)), 1), 16);
    else
        lanes.bottom = _mm256_i32gather_epi32(base, below, 1);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    lanes.fx = _mm256_and_si256(packed, byte);
    lanes.fy = _mm256_and_si256(_mm256_srli_epi32(packed, 8), byte);
    lanes.weight = _mm256_and_si256(_mm256_srli_epi32(packed, 16), _mm256_set1_epi32(kCpuWeightMask));
    return lanes;
}

// (bilinear sample - bias) * weight for the bytes at shift and shift + step of each word.
__attribute__((target("avx2"))) inline __m256i weighted(const Lanes &l, int shift, int step, __m256i biasLevel)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i p00 = _mm256_and_si256(_mm256_srli_epi32(l.top, shift), byte);
    const __m256i p01 = _mm256_and_si256(_mm256_srli_epi32(l.top, shift + step), byte);
    const __m256i p10 = _mm256_and_si256(_mm256_srli_epi32(l.bottom, shift), byte);
    const __m256i p11 = _mm256_and_si256(_mm256_srli_epi32(l.bottom, shift + step), byte);
    const __m256i full = _mm256_set1_epi32(128);
    const __m256i gx = _mm256_sub_epi32(full, l.fx), gy = _mm256_sub_epi32(full, l.fy);
    const __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(p00, gx), _mm256_mullo_epi32(p01, l.fx));
    const __m256i bottom = _mm256_add_epi32(_mm256_mullo_epi32(p10, gx), _mm256_mullo_epi32(p11, l.fx));
    const __m256i value = _mm256_add_epi32(_mm256_mullo_epi32(top, gy), _mm256_mullo_epi32(bottom, l.fy));
    return _mm256_mullo_epi32(_mm256_sub_epi32(value, biasLevel), l.weight);
}

}  // namespace

__attribute__((target("avx2"))) void applyTapsAvx2(const CpuTap *taps, int n, int sampleBytes,
                                                      const SimdPlanes &planes, int bias, TapMode mode, int32_t *acc,
                                                      uint8_t *out)
{
    const __m256i deltas = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(planes.deltas));
    const __m256i strides = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(planes.strides));
    const __m256i biasLevel = _mm256_set1_epi32(bias << 14);
    for (int x = 0; x < n; x += 8) {
        const Lanes l = gatherTaps(taps + x, sampleBytes, planes, deltas, strides);
        if (sampleBytes == 1) {
            lanes::writeLuma(weighted(l, 0, 8, biasLevel), bias, mode, acc + x, out + x);
            continue;
        }
        // Chroma words hold U, V of the pixel and U, V of the one to its right.
        lanes::writeChroma(weighted(l, 0, 16, biasLevel), weighted(l, 8, 16, biasLevel), bias, mode, acc + 2 * x,
                           out + 2 * x);
    }
}

}  // namespace orvalis
