#pragma once
// What the CPU stitch's vector taps (cpu_stitch_simd.cpp, cpu_kernel_simd.cpp) do with eight
// pixels' samples: weight them, then write them as bytes or store or add their sums. Included
// only by files built for AVX2 functions.

#include "render/cpu_stitch_simd.h"

#include <immintrin.h>

#include <cstdint>

namespace orvalis::lanes {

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

__attribute__((target("avx2"))) inline void storeSums(int32_t *acc, __m256i sums, TapMode mode)
{
    auto *at = reinterpret_cast<__m256i *>(acc);
    if (mode == TapMode::Add)
        sums = _mm256_add_epi32(sums, _mm256_loadu_si256(at));
    _mm256_storeu_si256(at, sums);
}

// Eight luma pixels' weighted sums y (2^14 per level times the weight in 1/256, less the bias).
__attribute__((target("avx2"))) inline void writeLuma(__m256i y, int bias, TapMode mode, int32_t *acc, uint8_t *out)
{
    if (mode != TapMode::Bytes)
        storeSums(acc, y, mode);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packBytes(levels(y, bias)));
}

// Eight chroma pixels' weighted sums of U and of V, written as interleaved pairs.
__attribute__((target("avx2"))) inline void writeChroma(__m256i u, __m256i v, int bias, TapMode mode, int32_t *acc,
                                                          uint8_t *out)
{
    if (mode != TapMode::Bytes) {
        const __m256i lo = _mm256_unpacklo_epi32(u, v), hi = _mm256_unpackhi_epi32(u, v);
        storeSums(acc, _mm256_permute2x128_si256(lo, hi, 0x20), mode);
        storeSums(acc + 8, _mm256_permute2x128_si256(lo, hi, 0x31), mode);
        return;
    }
    const __m256i lu = levels(u, bias), lv = levels(v, bias);
    const __m128i u16 = _mm_packs_epi32(_mm256_castsi256_si128(lu), _mm256_extracti128_si256(lu, 1));
    const __m128i v16 = _mm_packs_epi32(_mm256_castsi256_si128(lv), _mm256_extracti128_si256(lv, 1));
    const __m128i bytes = _mm_packus_epi16(_mm_unpacklo_epi16(u16, v16), _mm_unpackhi_epi16(u16, v16));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
}

}  // namespace orvalis::lanes
