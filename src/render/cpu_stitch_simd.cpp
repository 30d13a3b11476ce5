#include "render/cpu_stitch_simd.h"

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
    lanes.weight = _mm256_srli_epi32(packed, 16);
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

// bias + rounded sum / 2^22, as 32-bit lanes (the packs saturate them into bytes).
__attribute__((target("avx2"))) inline __m256i levels(__m256i sum, int bias)
{
    const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 21)), 22);
    return _mm256_add_epi32(rounded, _mm256_set1_epi32(bias));
}

__attribute__((target("avx2"))) inline __m128i packBytes(__m256i v)
{
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_packus_epi16(words, words);
}

}  // namespace

__attribute__((target("avx2"))) inline void storeSums(int32_t *acc, __m256i sums, TapMode mode)
{
    auto *at = reinterpret_cast<__m256i *>(acc);
    if (mode == TapMode::Add)
        sums = _mm256_add_epi32(sums, _mm256_loadu_si256(at));
    _mm256_storeu_si256(at, sums);
}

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
            const __m256i y = weighted(l, 0, 8, biasLevel);
            if (mode != TapMode::Bytes)
                storeSums(acc + x, y, mode);
            else
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), packBytes(levels(y, bias)));
            continue;
        }
        // Chroma words hold U, V of the pixel and U, V of the one to its right.
        const __m256i u = weighted(l, 0, 16, biasLevel), v = weighted(l, 8, 16, biasLevel);
        if (mode != TapMode::Bytes) {
            const __m256i lo = _mm256_unpacklo_epi32(u, v), hi = _mm256_unpackhi_epi32(u, v);
            storeSums(acc + 2 * x, _mm256_permute2x128_si256(lo, hi, 0x20), mode);
            storeSums(acc + 2 * x + 8, _mm256_permute2x128_si256(lo, hi, 0x31), mode);
            continue;
        }
        const __m256i lu = levels(u, bias), lv = levels(v, bias);
        const __m128i u16 = _mm_packs_epi32(_mm256_castsi256_si128(lu), _mm256_extracti128_si256(lu, 1));
        const __m128i v16 = _mm_packs_epi32(_mm256_castsi256_si128(lv), _mm256_extracti128_si256(lv, 1));
        const __m128i bytes = _mm_packus_epi16(_mm_unpacklo_epi16(u16, v16), _mm_unpackhi_epi16(u16, v16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * x), bytes);
    }
}

}  // namespace orvalis
