#include "render/cpu_kernel_simd.h"

#include "render/cpu_kernel_avx512.h"
#include "render/cpu_stitch_lanes.h"

#include <immintrin.h>

namespace orvalis {

namespace {

// Eight taps' parts: where each pixel's taps start (index from the planes' base), fractions'
// weight pairs, the tap's weight (0 for a lane left to the caller) and the lanes to read.
struct KernelLanes {
    __m256i start, stride, weight, read;
    __m256i fx, fy;  // table rows: fraction * 4
};

__attribute__((target("avx2"))) inline KernelLanes unpackTaps(const CpuTap *taps, int first, int sampleBytes,
                                                                __m256i deltas, __m256i strides)
{
    const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps));
    const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps + 4));
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i a = _mm256_permutevar8x32_epi32(t0, split), b = _mm256_permutevar8x32_epi32(t1, split);
    const __m256i source = _mm256_permute2x128_si256(a, b, 0x20);
    const __m256i packed = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i camera = _mm256_srli_epi32(source, kCpuCameraShift);
    const __m256i offset = _mm256_and_si256(source, _mm256_set1_epi32(static_cast<int>(kCpuOffsetMask)));
    KernelLanes l;
    l.stride = _mm256_permutevar8x32_epi32(strides, camera);
    const __m256i index = _mm256_add_epi32(offset, _mm256_permutevar8x32_epi32(deltas, camera));
    // first is -2 or -1: that many rows up and pixels left.
    const __m256i up = first == -2 ? _mm256_slli_epi32(l.stride, 1) : l.stride;
    l.start = _mm256_sub_epi32(index, _mm256_add_epi32(up, _mm256_set1_epi32(-first * sampleBytes)));
    const __m256i raw = _mm256_srli_epi32(packed, 16);
    const __m256i weight = _mm256_and_si256(raw, _mm256_set1_epi32(kCpuWeightMask));
    const __m256i edge = _mm256_and_si256(raw, _mm256_set1_epi32(kCpuTapEdge));
    // Lanes of no weight (no camera there) or at an edge read nothing.
    const __m256i zero = _mm256_setzero_si256();
    l.read = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(weight, zero), _mm256_cmpgt_epi32(edge, zero)),
                                 _mm256_set1_epi32(-1));
    l.weight = _mm256_and_si256(weight, l.read);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    l.fx = _mm256_slli_epi32(_mm256_and_si256(packed, byte), 2);
    l.fy = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(packed, 8), byte), 2);
    return l;
}

__attribute__((target("avx2"))) inline __m256i gatherWords(const int *base, __m256i index, __m256i read)
{
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, read, 1);
}

// Eight bytes from each lane's index, as the words of its first four (*first) and its next four
// (*second). Gathers of 64-bit elements fetch each lane's bytes once: from the indices and read
// mask in the order 0, 1, 4, 5, 2, 3, 6, 7 (inOrder), whose halves come back interleaved in order.
struct Quads {
    __m256i index;             // in order 0, 1, 4, 5, 2, 3, 6, 7
    __m256i readLow, readHigh;  // 64-bit masks of the two halves
};

__attribute__((target("avx2"))) inline __m256i inOrder(__m256i v)
{
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
}

__attribute__((target("avx2"))) inline Quads quadsOf(__m256i at, __m256i read)
{
    const __m256i r = inOrder(read);
    return {inOrder(at), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(r)),
            _mm256_cvtepi32_epi64(_mm256_extracti128_si256(r, 1))};
}

__attribute__((target("avx2"))) inline void gatherQuads(const int *base, const Quads &q, __m256i *first,
                                                          __m256i *second)
{
    const auto *wide = reinterpret_cast<const long long *>(base);
    const __m256i low = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), wide, _mm256_castsi256_si128(q.index),
                                                    q.readLow, 1);
    const __m256i high = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), wide,
                                                     _mm256_extracti128_si256(q.index, 1), q.readHigh, 1);
    const __m256 l = _mm256_castsi256_ps(low), h = _mm256_castsi256_ps(high);
    *first = _mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
    *second = _mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The weight pairs of each lane's fraction (row: fraction * 4, rowInOrder the same in the order
// of Quads): the first two as 64-bit gathers, the third (of six taps) as a 32-bit one.
template <int Taps>
__attribute__((target("avx2"))) inline void weights(const int32_t (*table)[4], __m256i row, __m256i rowInOrder,
                                                      __m256i *pairs)
{
    const auto *wide = reinterpret_cast<const long long *>(table);
    const __m256i pairIndex = _mm256_srli_epi32(rowInOrder, 1);
    const __m256 l = _mm256_castsi256_ps(_mm256_i32gather_epi64(wide, _mm256_castsi256_si128(pairIndex), 8));
    const __m256 h = _mm256_castsi256_ps(_mm256_i32gather_epi64(wide, _mm256_extracti128_si256(pairIndex, 1), 8));
    pairs[0] = _mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
    pairs[1] = _mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
    if (Taps == 6)
        pairs[2] = _mm256_i32gather_epi32(&table[0][2], row, 4);
}

// A row's sum (weights in 2^14) as 2^6 per level: kernelRowLevel.
__attribute__((target("avx2"))) inline __m256i rowLevel(__m256i sum)
{
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
}

// Two rows' levels as 16-bit pairs, multiplied by the pair of their weights down the rows.
__attribute__((target("avx2"))) inline __m256i downPair(__m256i upper, __m256i lower, __m256i weightPair)
{
    const __m256i pair = _mm256_or_si256(_mm256_and_si256(upper, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(lower, 16));
    return _mm256_madd_epi16(pair, weightPair);
}

// kernelLevels, less the bias, times the tap's weight.
__attribute__((target("avx2"))) inline __m256i weighted(__m256i sum, __m256i weight, __m256i biasLevel)
{
    __m256i v = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32)), 6);
    v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255 << 14));
    return _mm256_mullo_epi32(_mm256_sub_epi32(v, biasLevel), weight);
}

// Four luma pixels' words as 16-bit pairs of bytes 0, 2 and 1, 3, weighted by the pairs wx.
__attribute__((target("avx2"))) inline __m256i alternateSum(__m256i word, const __m256i *wx)
{
    const __m256i evens = _mm256_set1_epi32(0x00FF00FF);
    return _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(word, evens), wx[0]),
                            _mm256_madd_epi16(_mm256_srli_epi16(word, 8), wx[1]));
}

// One luma row of Taps pixels from at (q the same as quads, for six): its weighted sum, as a row
// level.
template <int Taps>
__attribute__((target("avx2"))) inline __m256i lumaRow(const int *base, __m256i at, const Quads &q, __m256i read,
                                                         const __m256i *wx)
{
    if (Taps == 4)
        return rowLevel(alternateSum(gatherWords(base, at, read), wx));
    __m256i a, b;
    gatherQuads(base, q, &a, &b);
    // Of the second word only bytes 0 and 1, as a 16-bit pair.
    const __m256i pair = _mm256_or_si256(_mm256_and_si256(b, _mm256_set1_epi32(0xFF)),
                                         _mm256_slli_epi32(_mm256_and_si256(b, _mm256_set1_epi32(0xFF00)), 8));
    return rowLevel(_mm256_add_epi32(alternateSum(a, wx), _mm256_madd_epi16(pair, wx[2])));
}

// One chroma row of Taps U, V pairs from at (q the same as quads): the weighted sums of U and of
// V, as row levels.
template <int Taps>
__attribute__((target("avx2"))) inline void chromaRow(const int *base, __m256i at, const Quads &q, __m256i read,
                                                        const __m256i *wx, __m256i *u, __m256i *v)
{
    const __m256i evens = _mm256_set1_epi32(0x00FF00FF);
    __m256i words[3];
    gatherQuads(base, q, &words[0], &words[1]);
    if (Taps == 6)
        words[2] = gatherWords(base, _mm256_add_epi32(at, _mm256_set1_epi32(8)), read);
    __m256i su = _mm256_setzero_si256(), sv = _mm256_setzero_si256();
    for (int k = 0; k < Taps / 2; ++k) {
        su = _mm256_add_epi32(su, _mm256_madd_epi16(_mm256_and_si256(words[k], evens), wx[k]));
        sv = _mm256_add_epi32(sv, _mm256_madd_epi16(_mm256_srli_epi16(words[k], 8), wx[k]));
    }
    *u = rowLevel(su);
    *v = rowLevel(sv);
}

// The indices one row down.
__attribute__((target("avx2"))) inline void nextRow(__m256i &at, Quads &q, __m256i stride, __m256i strideInOrder)
{
    at = _mm256_add_epi32(at, stride);
    q.index = _mm256_add_epi32(q.index, strideInOrder);
}

template <int Taps, int Bytes>
__attribute__((target("avx2"))) void kernelTaps(const CpuTap *taps, int n, const SimdPlanes &planes,
                                                  const KernelTable &table, int bias, TapMode mode, int32_t *acc,
                                                  uint8_t *out)
{
    constexpr int first = 1 - Taps / 2;
    const __m256i deltas = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(planes.deltas));
    const __m256i strides = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(planes.strides));
    const __m256i biasLevel = _mm256_set1_epi32(bias << 14);
    const auto *base = reinterpret_cast<const int *>(planes.base);
    // Luma words hold four pixels of a row, read as alternate bytes; chroma words two U, V pairs.
    const int32_t(*across)[4] = Bytes == 1 ? table.alternate : table.neighbours;
    for (int x = 0; x < n; x += 8) {
        const KernelLanes l = unpackTaps(taps + x, first, Bytes, deltas, strides);
        __m256i wx[3], wy[3];
        weights<Taps>(across, l.fx, inOrder(l.fx), wx);
        weights<Taps>(table.neighbours, l.fy, inOrder(l.fy), wy);
        __m256i at = l.start;
        Quads q = quadsOf(at, l.read);
        const __m256i strideInOrder = inOrder(l.stride);
        if (Bytes == 1) {
            __m256i sum = _mm256_setzero_si256();
            for (int j = 0; j < Taps; j += 2) {
                const __m256i upper = lumaRow<Taps>(base, at, q, l.read, wx);
                nextRow(at, q, l.stride, strideInOrder);
                const __m256i lower = lumaRow<Taps>(base, at, q, l.read, wx);
                nextRow(at, q, l.stride, strideInOrder);
                sum = _mm256_add_epi32(sum, downPair(upper, lower, wy[j / 2]));
            }
            lanes::writeLuma(weighted(sum, l.weight, biasLevel), bias, mode, acc + x, out + x);
            continue;
        }
        __m256i su = _mm256_setzero_si256(), sv = _mm256_setzero_si256();
        for (int j = 0; j < Taps; j += 2) {
            __m256i u0, v0, u1, v1;
            chromaRow<Taps>(base, at, q, l.read, wx, &u0, &v0);
            nextRow(at, q, l.stride, strideInOrder);
            chromaRow<Taps>(base, at, q, l.read, wx, &u1, &v1);
            nextRow(at, q, l.stride, strideInOrder);
            su = _mm256_add_epi32(su, downPair(u0, u1, wy[j / 2]));
            sv = _mm256_add_epi32(sv, downPair(v0, v1, wy[j / 2]));
        }
        lanes::writeChroma(weighted(su, l.weight, biasLevel), weighted(sv, l.weight, biasLevel), bias, mode,
                           acc + 2 * x, out + 2 * x);
    }
}

}  // namespace

void applyKernelTapsAvx2(const CpuTap *taps, int n, int sampleBytes, const SimdPlanes &planes,
                         const KernelTable &table, int bias, TapMode mode, int32_t *acc, uint8_t *out)
{
    const bool six = table.taps == 6;
    if (sampleBytes == 1)
        (six ? kernelTaps<6, 1> : kernelTaps<4, 1>)(taps, n, planes, table, bias, mode, acc, out);
    else
        (six ? kernelTaps<6, 2> : kernelTaps<4, 2>)(taps, n, planes, table, bias, mode, acc, out);
}

void applyKernelTapsVector(const CpuTap *taps, int n, int sampleBytes, const SimdPlanes &planes,
                           const KernelTable &table, int bias, TapMode mode, int32_t *acc, uint8_t *out)
{
    const int wide = haveAvx512() ? n / 16 * 16 : 0;
    if (wide > 0)
        applyKernelTapsAvx512(taps, wide, sampleBytes, planes, table, bias, mode, acc, out);
    if (wide < n) {
        const int done = wide * (sampleBytes == 1 ? 1 : 2);
        applyKernelTapsAvx2(taps + wide, n - wide, sampleBytes, planes, table, bias, mode, acc + done, out + done);
    }
}

}  // namespace orvalis
