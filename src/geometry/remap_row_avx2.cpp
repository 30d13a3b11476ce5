// The remap table's texel loop four texels at a time, in double precision with AVX2 and FMA:
// the same formulas as remapTexel, with the arctangent as a polynomial (error below 1e-13
// rad) and the products fused, so a texel may differ from the direct evaluation by a few units
// of the last place: at most one unit of 65535 where a truncation tips. A visibility test
// (crop marking) that such a difference could tip is decided by remapTexel for that texel.

#include "geometry/lens_vector.h"
#include "geometry/remap_texel.h"

namespace orvalis {
namespace {

using namespace lensvec;

ORVALIS_AVX2 void remapRowAvx2(const Camera &c, const RemapFrame &f, const RemapColumns &columns, const RemapRow &row,
                       uint32_t *words)
{
    const __m256d cosPitchTanLat = splat(row.cosPitchTanLat), sinPitchTanLat = splat(row.sinPitchTanLat);
    const __m256d cosRoll = splat(f.cosRoll), sinRoll = splat(f.sinRoll);
    const __m256d zero = _mm256_setzero_pd();
    for (int j = 0; j < kRemapSize; j += 4) {
        const __m256d U = _mm256_sub_pd(cosPitchTanLat, _mm256_load_pd(columns.sinPitchCosLon + j));
        const __m256d S = _mm256_fnmadd_pd(sinRoll, U, _mm256_load_pd(columns.cosRollSinLon + j));
        const __m256d V = _mm256_fmadd_pd(cosRoll, U, _mm256_load_pd(columns.sinRollSinLon + j));
        const __m256d F = _mm256_add_pd(_mm256_load_pd(columns.cosPitchCosLon + j), sinPitchTanLat);
        const __m256d q = _mm256_sqrt_pd(_mm256_fmadd_pd(S, S, _mm256_mul_pd(V, V)));
        __m256d perQ;
        const __m256d r = _mm256_mul_pd(angleOffAxis(q, F, &perQ), splat(c.angleToRadius));
        const __m256d R = _mm256_mul_pd(
            r, _mm256_fmadd_pd(_mm256_fmadd_pd(_mm256_fmadd_pd(splat(f.a), r, splat(f.b)), r, splat(f.c)), r, splat(f.d)));
        // On the optical axis (q = 0) the position is the shift itself.
        const __m256d m = _mm256_and_pd(_mm256_mul_pd(R, perQ), _mm256_cmp_pd(q, zero, _CMP_NEQ_OQ));
        const __m256d X = _mm256_fmadd_pd(m, S, splat(c.shiftX)), Y = _mm256_fmadd_pd(m, V, splat(c.shiftY));
        const __m256d x = _mm256_fmadd_pd(X, splat(c.scaleX), splat(c.centerX));
        const __m256d y = _mm256_fmadd_pd(Y, splat(c.scaleY), splat(c.centerY));
        __m128i packed = _mm_or_si128(_mm_slli_epi32(fractions16(x), 16), fractions16(y));
        if (f.cropped) {
            __m256d unsure;
            const __m256d hidden = hiddenLanes(c, r, X, Y, x, y, &unsure);
            // Hidden texels hold kHiddenTexel (zero): keep only the visible lanes' words.
            const __m128i keep = _mm256_cvtpd_epi32(_mm256_andnot_pd(hidden, splat(-1.0)));  // -1 or 0 per lane
            packed = _mm_and_si128(packed, keep);
            static_assert(kHiddenTexel == 0, "hidden lanes are cleared to zero");
            const int doubtful = _mm256_movemask_pd(unsure);
            if (doubtful) {
                alignas(16) uint32_t out[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(out), packed);
                for (int lane = 0; lane < 4; ++lane)
                    if (doubtful & (1 << lane))
                        out[lane] = remapTexel(c, f, columns, j + lane, row);
                packed = _mm_load_si128(reinterpret_cast<const __m128i *>(out));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + j), packed);
    }
}

}  // namespace

bool vectorLensAvailable()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return have;
}

bool remapRowVector(const Camera &camera, const RemapFrame &frame, const RemapColumns &columns, const RemapRow &row,
                    uint32_t *words)
{
    if (!vectorLensAvailable())
        return false;
    remapRowAvx2(camera, frame, columns, row, words);
    return true;
}

}  // namespace orvalis
