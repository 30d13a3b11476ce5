// GCC 12's AVX-512 intrinsics start some results from an undefined vector, which its
// uninitialised-use check misreads once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "render/cpu_kernel_avx512.h"

#include "render/cpu_stitch_lanes.h"

#include <immintrin.h>

#define ORVALIS_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni")))

namespace orvalis {

bool haveAvx512()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
    return have;
}

namespace {

// Sixteen taps' parts, as KernelLanes of the AVX2 taps: where each pixel's taps start, the tap's
// weight (0 for a lane left to the caller), the lanes to read and the fractions' table rows.
struct Lanes16 {
    __m512i start, stride, weight;
    __mmask16 read;
    __m512i fx, fy;  // table rows: fraction * 4
};

// Dwords 0, 2, 4, ... of a and b (even) or 1, 3, 5, ... (odd), in order.
ORVALIS_AVX512 inline __m512i evens(__m512i a, __m512i b)
{
    return _mm512_permutex2var_epi32(
        a, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), b);
}

ORVALIS_AVX512 inline __m512i odds(__m512i a, __m512i b)
{
    return _mm512_permutex2var_epi32(
        a, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), b);
}

ORVALIS_AVX512 inline Lanes16 unpackTaps(const CpuTap *taps, int first, int sampleBytes, __m512i deltas,
                                           __m512i strides)
{
    const __m512i t0 = _mm512_loadu_si512(taps);
    const __m512i t1 = _mm512_loadu_si512(taps + 8);
    const __m512i source = evens(t0, t1), packed = odds(t0, t1);
    const __m512i camera = _mm512_srli_epi32(source, kCpuCameraShift);
    const __m512i offset = _mm512_and_si512(source, _mm512_set1_epi32(static_cast<int>(kCpuOffsetMask)));
    Lanes16 l;
    l.stride = _mm512_permutexvar_epi32(camera, strides);
    const __m512i index = _mm512_add_epi32(offset, _mm512_permutexvar_epi32(camera, deltas));
    // first is -2 or -1: that many rows up and pixels left.
    const __m512i up = first == -2 ? _mm512_slli_epi32(l.stride, 1) : l.stride;
    l.start = _mm512_sub_epi32(index, _mm512_add_epi32(up, _mm512_set1_epi32(-first * sampleBytes)));
    const __m512i raw = _mm512_srli_epi32(packed, 16);
    // Lanes of no weight (no camera there) or at an edge read nothing.
    l.read = _mm512_test_epi32_mask(raw, _mm512_set1_epi32(kCpuWeightMask)) &
             _mm512_testn_epi32_mask(raw, _mm512_set1_epi32(kCpuTapEdge));
    l.weight = _mm512_maskz_and_epi32(l.read, raw, _mm512_set1_epi32(kCpuWeightMask));
    const __m512i byte = _mm512_set1_epi32(0xFF);
    l.fx = _mm512_slli_epi32(_mm512_and_si512(packed, byte), 2);
    l.fy = _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(packed, 8), byte), 2);
    return l;
}

// Eight bytes from each lane's index, as the words of its first four (*first) and next four (*second).
ORVALIS_AVX512 inline void gatherQuads(const void *base, __m512i index, __mmask16 read, __m512i *first,
                                         __m512i *second)
{
    const __m512i low = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), static_cast<__mmask8>(read),
                                                    _mm512_castsi512_si256(index), base, 1);
    const __m512i high = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), static_cast<__mmask8>(read >> 8),
                                                     _mm512_extracti64x4_epi64(index, 1), base, 1);
    *first = evens(low, high);
    *second = odds(low, high);
}

ORVALIS_AVX512 inline __m512i gatherWords(const void *base, __m512i index, __mmask16 read)
{
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), read, index, base, 1);
}

// The weight pairs of each lane's fraction (row: fraction * 4): the first two as 64-bit
// gathers, the third (of six taps) as a 32-bit one.
template <int Taps>
ORVALIS_AVX512 inline void weights(const int32_t (*table)[4], __m512i row, __m512i *pairs)
{
    const __m512i pairIndex = _mm512_srli_epi32(row, 1);
    const __m512i low = _mm512_i32gather_epi64(_mm512_castsi512_si256(pairIndex), table, 8);
    const __m512i high = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(pairIndex, 1), table, 8);
    pairs[0] = evens(low, high);
    pairs[1] = odds(low, high);
    if (Taps == 6)
        pairs[2] = _mm512_i32gather_epi32(row, &table[0][2], 4);
}

// A row's sum (weights in 2^14) as 2^6 per level: kernelRowLevel.
ORVALIS_AVX512 inline __m512i rowLevel(__m512i sum)
{
    return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(128)), 8);
}

// kernelLevels, less the bias, times the tap's weight.
ORVALIS_AVX512 inline __m512i weighted(__m512i sum, __m512i weight, __m512i biasLevel)
{
    __m512i v = _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(32)), 6);
    v = _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(255 << 14));
    return _mm512_mullo_epi32(_mm512_sub_epi32(v, biasLevel), weight);
}

// sum plus two rows' levels as 16-bit pairs times the pair of their weights down the rows.
ORVALIS_AVX512 inline __m512i addDownPair(__m512i sum, __m512i upper, __m512i lower, __m512i weightPair)
{
    const __m512i pair = _mm512_mask_blend_epi16(0xAAAAAAAA, upper, _mm512_slli_epi32(lower, 16));
    return _mm512_dpwssd_epi32(sum, pair, weightPair);
}

// One luma row of Taps pixels from at: its weighted sum, as a row level. Words hold four pixels,
// weighted as bytes 0, 2 and 1, 3 by the alternate pairs wx.
template <int Taps>
ORVALIS_AVX512 inline __m512i lumaRow(const void *base, __m512i at, __mmask16 read, const __m512i *wx)
{
    const __m512i evenBytes = _mm512_set1_epi32(0x00FF00FF);
    __m512i a, b;
    if (Taps == 4)
        a = gatherWords(base, at, read);
    else
        gatherQuads(base, at, read, &a, &b);
    __m512i sum = _mm512_madd_epi16(_mm512_and_si512(a, evenBytes), wx[0]);
    sum = _mm512_dpwssd_epi32(sum, _mm512_srli_epi16(a, 8), wx[1]);
    if (Taps == 6) {
        // Of the second word only bytes 0 and 1, as a 16-bit pair.
        const __m512i pair = _mm512_shuffle_epi8(
            b, _mm512_broadcast_i32x4(_mm_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1)));
        sum = _mm512_dpwssd_epi32(sum, pair, wx[2]);
    }
    return rowLevel(sum);
}

// One chroma row of Taps U, V pairs from at: the weighted sums of U and of V, as row levels.
template <int Taps>
ORVALIS_AVX512 inline void chromaRow(const void *base, __m512i at, __mmask16 read, const __m512i *wx, __m512i *u,
                                       __m512i *v)
{
    const __m512i evenBytes = _mm512_set1_epi32(0x00FF00FF);
    __m512i words[3];
    gatherQuads(base, at, read, &words[0], &words[1]);
    if (Taps == 6)
        words[2] = gatherWords(base, _mm512_add_epi32(at, _mm512_set1_epi32(8)), read);
    __m512i su = _mm512_setzero_si512(), sv = _mm512_setzero_si512();
    for (int k = 0; k < Taps / 2; ++k) {
        su = _mm512_dpwssd_epi32(su, _mm512_and_si512(words[k], evenBytes), wx[k]);
        sv = _mm512_dpwssd_epi32(sv, _mm512_srli_epi16(words[k], 8), wx[k]);
    }
    *u = rowLevel(su);
    *v = rowLevel(sv);
}

ORVALIS_AVX512 inline __m256i lowHalf(__m512i v) { return _mm512_castsi512_si256(v); }
ORVALIS_AVX512 inline __m256i highHalf(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

template <int Taps, int Bytes>
ORVALIS_AVX512 void kernelTaps(const CpuTap *taps, int n, const SimdPlanes &planes, const KernelTable &table,
                                 int bias, TapMode mode, int32_t *acc, uint8_t *out)
{
    constexpr int first = 1 - Taps / 2;
    // Eight cameras' values, the rest zero.
    const __m512i deltas = _mm512_maskz_loadu_epi32(0xFF, planes.deltas);
    const __m512i strides = _mm512_maskz_loadu_epi32(0xFF, planes.strides);
    const __m512i biasLevel = _mm512_set1_epi32(bias << 14);
    const void *base = planes.base;
    const int32_t(*across)[4] = Bytes == 1 ? table.alternate : table.neighbours;
    for (int x = 0; x < n; x += 16) {
        const Lanes16 l = unpackTaps(taps + x, first, Bytes, deltas, strides);
        __m512i wx[3], wy[3];
        weights<Taps>(across, l.fx, wx);
        weights<Taps>(table.neighbours, l.fy, wy);
        __m512i at = l.start;
        if (Bytes == 1) {
            __m512i sum = _mm512_setzero_si512();
            for (int j = 0; j < Taps; j += 2) {
                const __m512i upper = lumaRow<Taps>(base, at, l.read, wx);
                at = _mm512_add_epi32(at, l.stride);
                const __m512i lower = lumaRow<Taps>(base, at, l.read, wx);
                at = _mm512_add_epi32(at, l.stride);
                sum = addDownPair(sum, upper, lower, wy[j / 2]);
            }
            const __m512i y = weighted(sum, l.weight, biasLevel);
            lanes::writeLuma(lowHalf(y), bias, mode, acc + x, out + x);
            lanes::writeLuma(highHalf(y), bias, mode, acc + x + 8, out + x + 8);
            continue;
        }
        __m512i su = _mm512_setzero_si512(), sv = _mm512_setzero_si512();
        for (int j = 0; j < Taps; j += 2) {
            __m512i u0, v0, u1, v1;
            chromaRow<Taps>(base, at, l.read, wx, &u0, &v0);
            at = _mm512_add_epi32(at, l.stride);
            chromaRow<Taps>(base, at, l.read, wx, &u1, &v1);
            at = _mm512_add_epi32(at, l.stride);
            su = addDownPair(su, u0, u1, wy[j / 2]);
            sv = addDownPair(sv, v0, v1, wy[j / 2]);
        }
        const __m512i u = weighted(su, l.weight, biasLevel), v = weighted(sv, l.weight, biasLevel);
        lanes::writeChroma(lowHalf(u), lowHalf(v), bias, mode, acc + 2 * x, out + 2 * x);
        lanes::writeChroma(highHalf(u), highHalf(v), bias, mode, acc + 2 * x + 16, out + 2 * x + 16);
    }
}

}  // namespace

void applyKernelTapsAvx512(const CpuTap *taps, int n, int sampleBytes, const SimdPlanes &planes,
                           const KernelTable &table, int bias, TapMode mode, int32_t *acc, uint8_t *out)
{
    const bool six = table.taps == 6;
    if (sampleBytes == 1)
        (six ? kernelTaps<6, 1> : kernelTaps<4, 1>)(taps, n, planes, table, bias, mode, acc, out);
    else
        (six ? kernelTaps<6, 2> : kernelTaps<4, 2>)(taps, n, planes, table, bias, mode, acc, out);
}

}  // namespace orvalis
