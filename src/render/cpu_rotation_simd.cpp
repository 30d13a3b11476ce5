/*
 * Turns a row of output columns into source positions, and source positions into bilinear samples,
 * eight at a time with AVX2. turnPlane in cpu_rotation.cpp enters here only when haveTurnAvx2
 * returns true: turnPositionsAvx2 fills its arrays of exact positions, and the samples are then
 * taken either along a straight run (turnRun...) or at separately listed positions (turnTaps...).
 * Nothing on the sampling side wraps or clamps, so the caller must first see that each position
 * has a right and a lower neighbour inside the plane. The integer weights and rounding are those
 * of sampleBilinear, so a block may go down either path.
 */
#include "render/cpu_rotation_simd.h"

#include <immintrin.h>

#include <algorithm>

namespace orvalis {
namespace {

// The taps of eight samples. Only the top left one is stored: the right tap lies one byte further
// in luma and two in chroma, the lower pair one stride further.
struct Taps {
    __m256i offset;  // byte offset of the top left tap
    __m256i fx, fy;  // weights in 1/256
};

// With stride 100, x = 3.75 and y = 2.5 give the weights 192 and 128, and the offset 203 in luma
// or 206 in chroma, where a column is a U, V pair. The fraction is below 1, so a weight stays
// within 0..255.
__attribute__((target("avx2"))) inline Taps tapsOf(__m256 x, __m256 y, int stride, int channels)
{
    // Positions are not negative here, so truncation is the floor.
    const __m256i xi = _mm256_cvttps_epi32(x), yi = _mm256_cvttps_epi32(y);
    const __m256 scale = _mm256_set1_ps(256.0f);
    Taps t;
    t.fx = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(xi)), scale));
    t.fy = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(y, _mm256_cvtepi32_ps(yi)), scale));
    // Offsets are signed 32-bit lanes, so a row number times the stride must stay below 2^31.
    t.offset = _mm256_add_epi32(_mm256_mullo_epi32(yi, _mm256_set1_epi32(stride)),
                                channels == 1 ? xi : _mm256_slli_epi32(xi, 1));
    return t;
}

// (a, b; c, d) blended as the scalar taps do: ((a 256 + (b - a) fx) 256 + (bottom - top) fy + 2^15) >> 16.
__attribute__((target("avx2"))) inline __m256i blend(__m256i a, __m256i b, __m256i c, __m256i d, __m256i fx,
                                                     __m256i fy)
{
    // For a = 10, b = 20, c = 30, d = 40 with fx = 128 and fy = 64, top is 3840, bottom 8960 and v
    // 1310720; adding 32768 and shifting gives 20. The sum is a weighted mean of bytes scaled by
    // 65536, so it is never negative and fits the lane, which lets the last shift be a logical
    // one.
    const __m256i top = _mm256_add_epi32(_mm256_slli_epi32(a, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, a), fx));
    const __m256i bottom =
        _mm256_add_epi32(_mm256_slli_epi32(c, 8), _mm256_mullo_epi32(_mm256_sub_epi32(d, c), fx));
    const __m256i v = _mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), fy));
    return _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32768)), 16);
}

// at counts bits, not bytes: 0, 8, 16 or 24. x86 is little-endian, so 0 picks the byte at the
// lowest address of the gathered four.
__attribute__((target("avx2"))) inline __m256i byteOf(__m256i word, int at)
{
    return _mm256_and_si256(_mm256_srli_epi32(word, at), _mm256_set1_epi32(0xff));
}

__attribute__((target("avx2"))) inline __m256i laneSteps()
{
    // setr lists lanes from the lowest up, so lane i holds i and the results land in dst in column
    // order.
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}

}  // namespace

bool haveTurnAvx2()
{
    // The processor is asked once; C++ runs a local static's initialiser a single time even when
    // several threads arrive together.
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Samples x + k dx, y + k dy for k in [0, count). Positions on a straight line lie between its two
// ends, so the caller's check of the ends covers the run. turnPlane passes eight samples for a
// full block and up to nine for the last one, so both loops below are needed.
__attribute__((target("avx2"))) void turnRunLumaAvx2(const uint8_t *base, int stride, float x, float y, float dx,
                                                     float dy, int count, uint8_t *dst)
{
    const __m256 steps = _mm256_cvtepi32_ps(laneSteps());
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i strideV = _mm256_set1_epi32(stride);
    // The low byte of every 32-bit lane, packed into the first eight bytes.
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // The byte shuffle cannot cross the 128-bit halves and leaves four results at the bottom of
    // each. This permutation brings 32-bit words 0 and 4 together; the other entries name word 1,
    // which pick has zeroed.
    const __m256i gather = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        // Each position is worked out from k, not by adding dx again and again, so rounding errors
        // do not pile up along the run.
        const __m256 kk = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k)), steps);
        const __m256 xs = _mm256_add_ps(_mm256_set1_ps(x), _mm256_mul_ps(kk, _mm256_set1_ps(dx)));
        const __m256 ys = _mm256_add_ps(_mm256_set1_ps(y), _mm256_mul_ps(kk, _mm256_set1_ps(dy)));
        const Taps t = tapsOf(xs, ys, stride, 1);
        // Four bytes are read per lane but only the first two are taps. In a plane 100 wide,
        // column 98 reads bytes 98 to 101 of its row, so the memory must go on for two bytes after
        // the last row.
        const __m256i upper = _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), t.offset, 1);
        const __m256i lower =
            _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), _mm256_add_epi32(t.offset, strideV), 1);
        const __m256i v = blend(_mm256_and_si256(upper, low), _mm256_and_si256(_mm256_srli_epi32(upper, 8), low),
                                _mm256_and_si256(lower, low), _mm256_and_si256(_mm256_srli_epi32(lower, 8), low),
                                t.fx, t.fy);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pick), gather);
        // Stores exactly eight bytes, so the samples of the next block are not touched.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + k), _mm256_castsi256_si128(packed));
    }
    // The remaining samples, up to seven, with the same weights and rounding as the lanes above.
    for (; k < count; ++k) {
        const float xs = x + static_cast<float>(k) * dx, ys = y + static_cast<float>(k) * dy;
        const int xi = static_cast<int>(xs), yi = static_cast<int>(ys);
        const int fx = static_cast<int>((xs - static_cast<float>(xi)) * 256.0f);
        const int fy = static_cast<int>((ys - static_cast<float>(yi)) * 256.0f);
        const uint8_t *p = base + static_cast<size_t>(yi) * stride + xi;
        const int top = p[0] * 256 + (p[1] - p[0]) * fx, bottom = p[stride] * 256 + (p[stride + 1] - p[stride]) * fx;
        dst[k] = static_cast<uint8_t>((top * 256 + (bottom - top) * fy + 32768) >> 16);
    }
}

// The chroma counterpart of turnRunLumaAvx2: x, dx and count are in U, V pairs, while stride is in
// bytes. dst receives 2 count bytes.
__attribute__((target("avx2"))) void turnRunChromaAvx2(const uint8_t *base, int stride, float x, float y, float dx,
                                                       float dy, int count, uint8_t *dst)
{
    const __m256 steps = _mm256_cvtepi32_ps(laneSteps());
    const __m256i strideV = _mm256_set1_epi32(stride);
    // The low two bytes of every 32-bit lane (U, V), packed into the first sixteen bytes.
    const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                                          12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    // Here each half holds eight result bytes, the words 0, 1 and 4, 5; they are joined into the
    // low sixteen bytes.
    const __m256i gather = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 kk = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k)), steps);
        const __m256 xs = _mm256_add_ps(_mm256_set1_ps(x), _mm256_mul_ps(kk, _mm256_set1_ps(dx)));
        const __m256 ys = _mm256_add_ps(_mm256_set1_ps(y), _mm256_mul_ps(kk, _mm256_set1_ps(dy)));
        const Taps t = tapsOf(xs, ys, stride, 2);
        // Each gather holds U V of the left tap and U V of the right one.
        const __m256i upper = _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), t.offset, 1);
        // The four bytes are exactly the two pairs needed. With x below the last column they end
        // within the row, so chroma does not read past it as luma can.
        const __m256i lower =
            _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), _mm256_add_epi32(t.offset, strideV), 1);
        const __m256i u = blend(byteOf(upper, 0), byteOf(upper, 16), byteOf(lower, 0), byteOf(lower, 16), t.fx, t.fy);
        const __m256i v = blend(byteOf(upper, 8), byteOf(upper, 24), byteOf(lower, 8), byteOf(lower, 24), t.fx, t.fy);
        // Both blends are at most 255, so V shifted by eight bits does not overlap U, and the low
        // two bytes of the lane are U, V in memory order.
        const __m256i uv = _mm256_or_si256(u, _mm256_slli_epi32(v, 8));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(uv, pick), gather);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * k), _mm256_castsi256_si128(packed));
    }
    for (; k < count; ++k) {
        const float xs = x + static_cast<float>(k) * dx, ys = y + static_cast<float>(k) * dy;
        const int xi = static_cast<int>(xs), yi = static_cast<int>(ys);
        const int fx = static_cast<int>((xs - static_cast<float>(xi)) * 256.0f);
        const int fy = static_cast<int>((ys - static_cast<float>(yi)) * 256.0f);
        const uint8_t *p = base + static_cast<size_t>(yi) * stride + 2 * xi;
        for (int c = 0; c < 2; ++c) {
            // The same channel of the pair to the right is two bytes on.
            const int top = p[c] * 256 + (p[c + 2] - p[c]) * fx;
            const int bottom = p[stride + c] * 256 + (p[stride + c + 2] - p[stride + c]) * fx;
            dst[2 * k + c] = static_cast<uint8_t>((top * 256 + (bottom - top) * fy + 32768) >> 16);
        }
    }
}

}  // namespace orvalis

namespace orvalis {
namespace {

// fastAtan2 of cpu_rotation.cpp, lane by lane: good to 2e-8 radians.
__attribute__((target("avx2,fma"))) inline __m256 atan2Lanes(__m256 y, __m256 x)
{
    // Only the sign bit is set in -0.0f: clearing it gives the magnitude, and flipping it further
    // down negates.
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(signMask, x), ay = _mm256_andnot_ps(signMask, y);
    const __m256 big = _mm256_max_ps(ax, ay), small = _mm256_min_ps(ax, ay);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 nonZero = _mm256_cmp_ps(big, zero, _CMP_NEQ_OQ);
    // Where both inputs are zero the divisor becomes 1 and the quotient is masked to 0, so no lane
    // computes 0 / 0; the scalar version returns early there.
    const __m256 a = _mm256_and_ps(_mm256_div_ps(small, _mm256_blendv_ps(_mm256_set1_ps(1.0f), big, nonZero)), nonZero);
    const __m256 s = _mm256_mul_ps(a, a);
    // Horner's scheme in a squared, with a multiplied in at the end. The fused steps round once
    // where a separate multiply and add round twice, so the last bits can differ from the scalar
    // result.
    __m256 r = _mm256_set1_ps(0.0028662257f);
    for (const float k : {-0.0161657367f, 0.0429096138f, -0.0752896400f, 0.1065626393f, -0.1420889944f,
                          0.1999355085f, -0.3333314528f, 1.0f})
        r = _mm256_fmadd_ps(r, s, _mm256_set1_ps(k));
    r = _mm256_mul_ps(r, a);
    // The folds must keep this order: swapped ratio, then left half plane, then sign. For y = 2, x
    // = -1 the ratio 0.5 gives 0.4636, the first fold 1.1071 and the second 2.0344; y is positive,
    // so that stays.
    r = _mm256_blendv_ps(r, _mm256_sub_ps(_mm256_set1_ps(1.57079637f), r), _mm256_cmp_ps(ay, ax, _CMP_GT_OQ));
    r = _mm256_blendv_ps(r, _mm256_sub_ps(_mm256_set1_ps(3.14159274f), r), _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
    r = _mm256_blendv_ps(r, _mm256_xor_ps(r, signMask), _mm256_cmp_ps(y, zero, _CMP_LT_OQ));
    return _mm256_and_ps(r, nonZero);
}

// The loop body of turnRunLumaAvx2 for positions that need not lie on a line. It always reads
// eight positions and writes eight bytes, so shorter groups must go elsewhere.
__attribute__((target("avx2"))) inline void lumaTaps(const uint8_t *base, int stride, __m256 xs, __m256 ys,
                                                     uint8_t *dst)
{
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const Taps t = tapsOf(xs, ys, stride, 1);
    const __m256i upper = _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), t.offset, 1);
    const __m256i lower = _mm256_i32gather_epi32(reinterpret_cast<const int *>(base),
                                                 _mm256_add_epi32(t.offset, _mm256_set1_epi32(stride)), 1);
    const __m256i v = blend(_mm256_and_si256(upper, low), _mm256_and_si256(_mm256_srli_epi32(upper, 8), low),
                            _mm256_and_si256(lower, low), _mm256_and_si256(_mm256_srli_epi32(lower, 8), low), t.fx,
                            t.fy);
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pick), _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(packed));
}

// As lumaTaps, for eight U, V pairs: sixteen bytes are written.
__attribute__((target("avx2"))) inline void chromaTaps(const uint8_t *base, int stride, __m256 xs, __m256 ys,
                                                       uint8_t *dst)
{
    const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                                          12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const Taps t = tapsOf(xs, ys, stride, 2);
    const __m256i upper = _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), t.offset, 1);
    const __m256i lower = _mm256_i32gather_epi32(reinterpret_cast<const int *>(base),
                                                 _mm256_add_epi32(t.offset, _mm256_set1_epi32(stride)), 1);
    const __m256i u = blend(byteOf(upper, 0), byteOf(upper, 16), byteOf(lower, 0), byteOf(lower, 16), t.fx, t.fy);
    const __m256i v = blend(byteOf(upper, 8), byteOf(upper, 24), byteOf(lower, 8), byteOf(lower, 24), t.fx, t.fy);
    const __m256i uv = _mm256_or_si256(u, _mm256_slli_epi32(v, 8));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(uv, pick), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(packed));
}

}  // namespace

__attribute__((target("avx2"))) void turnTapsLumaAvx2(const uint8_t *base, int stride, const float *xs,
                                                      const float *ys, int count, uint8_t *dst)
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        lumaTaps(base, stride, _mm256_loadu_ps(xs + k), _mm256_loadu_ps(ys + k), dst + k);
    // A run of one sample with no slope goes straight to the scalar tail of turnRunLumaAvx2, which
    // uses the position as given.
    for (; k < count; ++k)
        turnRunLumaAvx2(base, stride, xs[k], ys[k], 0, 0, 1, dst + k);
}

__attribute__((target("avx2"))) void turnTapsChromaAvx2(const uint8_t *base, int stride, const float *xs,
                                                        const float *ys, int count, uint8_t *dst)
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        chromaTaps(base, stride, _mm256_loadu_ps(xs + k), _mm256_loadu_ps(ys + k), dst + 2 * k);
    // Leftover pairs take the scalar tail in the same way; dst moves two bytes per sample.
    for (; k < count; ++k)
        turnRunChromaAvx2(base, stride, xs[k], ys[k], 0, 0, 1, dst + 2 * k);
}

// Fills xs and ys for columns firstColumn to firstColumn + count - 1 of one row, indexed from the
// start of the run. The results are not limited to the plane: a longitude near half a turn can
// give x just below 0 or beyond the last column, which the caller has to check before taking
// vector taps.
__attribute__((target("avx2,fma"))) void turnPositionsAvx2(const TurnRowGeometry &g, int firstColumn, int count,
                                                           float *xs, float *ys)
{
    const __m256 cl = _mm256_set1_ps(g.cosLat), d1 = _mm256_set1_ps(g.sinLat);
    __m256 t[9];
    for (int i = 0; i < 9; ++i)
        t[i] = _mm256_set1_ps(g.t[i]);
    int k = 0;
    for (; k < count; k += 8) {
        // The last group may start before the run's end so that it holds eight columns; the
        // tables are as long as the plane is wide and the run lies inside it.
        const int at = std::min(k, std::max(0, count - 8));
        // For count = 9 the groups start at 0 and 1: columns 1 to 7 are worked out twice and
        // written again with the same values.
        const int c = firstColumn + at;
        const bool whole = count >= 8;
        alignas(32) float sinBuf[8], cosBuf[8];
        const float *sinLon = g.sinLon + c, *cosLon = g.cosLon + c;
        // Fewer than eight columns are copied into buffers first, since a full load could run past
        // the end of the tables. The spare lanes get longitude 0, an ordinary direction, and their
        // results are dropped.
        if (!whole) {
            for (int i = 0; i < 8; ++i) {
                sinBuf[i] = i < count ? sinLon[i] : 0.0f;
                cosBuf[i] = i < count ? cosLon[i] : 1.0f;
            }
            sinLon = sinBuf;
            cosLon = cosBuf;
        }
        // The direction is (cosLat sinLon, sinLat, cosLat cosLon); v0, v1 and v2 are that vector
        // multiplied by the matrix t, stored row by row.
        const __m256 d0 = _mm256_mul_ps(cl, _mm256_loadu_ps(sinLon));
        const __m256 d2 = _mm256_mul_ps(cl, _mm256_loadu_ps(cosLon));
        const __m256 v0 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t[0], d0), _mm256_mul_ps(t[1], d1)), _mm256_mul_ps(t[2], d2));
        const __m256 v1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t[3], d0), _mm256_mul_ps(t[4], d1)), _mm256_mul_ps(t[5], d2));
        const __m256 v2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(t[6], d0), _mm256_mul_ps(t[7], d1)), _mm256_mul_ps(t[8], d2));
        // The horizontal length is never negative, so the latitude taken from it stays within a
        // quarter turn either side of the horizon.
        const __m256 horizontal = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(v0, v0), _mm256_mul_ps(v2, v2)));
        const __m256 x = _mm256_add_ps(_mm256_set1_ps(g.xBase), _mm256_mul_ps(atan2Lanes(v0, v2), _mm256_set1_ps(g.lonToX)));
        const __m256 y = _mm256_add_ps(_mm256_set1_ps(g.yBase), _mm256_mul_ps(atan2Lanes(v1, horizontal), _mm256_set1_ps(g.latToY)));
        if (whole) {
            _mm256_storeu_ps(xs + at, x);
            _mm256_storeu_ps(ys + at, y);
        } else {
            // The aligned stores need 32-byte alignment. Going through buffers keeps the spare
            // lanes from being written past the end of xs and ys.
            alignas(32) float xb[8], yb[8];
            _mm256_store_ps(xb, x);
            _mm256_store_ps(yb, y);
            for (int i = 0; i < count; ++i) {
                xs[i] = xb[i];
                ys[i] = yb[i];
            }
        }
    }
}

}  // namespace orvalis
