#pragma once
// The lens model's formulas four directions at a time, in double precision with AVX2 and FMA,
// for the remap tables and the coverage search. Include only from files whose functions carry
// ORVALIS_AVX2 and are called after vectorLensAvailable() said yes.

#include "geometry/lens.h"

#include <immintrin.h>

#include <cmath>

namespace orvalis {

#define ORVALIS_AVX2 __attribute__((target("avx2,fma")))

// Whether this processor has AVX2 and FMA.
bool vectorLensAvailable();

namespace lensvec {

constexpr double kTanEighthPi = 0.41421356237309504880;  // tan(pi / 8)
// Tests closer than this (relative to their scale) to their threshold are decided texel by
// texel: far above the vector loop's error of about 1e-13, far below any texel's spacing.
constexpr double kMargin = 1e-9;

// (atan(z) - z) / z^3 as a polynomial in w = z^2, fitted for |z| <= tan(pi / 8).
constexpr double kAtan[] = {-0.3333333333326852,  0.19999999951168643, -0.1428570823198382,
                            0.11110823945883,     -0.0908417200414473, 0.07605397159406324,
                            -0.06029830813552158, 0.032998707681635556};

ORVALIS_AVX2 inline __m256d splat(double v) { return _mm256_set1_pd(v); }

ORVALIS_AVX2 inline __m256d absolute(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// atan2(q, F) for q >= 0 (the angle off the optical axis, 0 to pi); q and F are never both 0.
// Also gives *perQ = 1 / q (1 where q = 0) from the same division.
ORVALIS_AVX2 inline __m256d angleOffAxis(__m256d q, __m256d F, __m256d *perQ)
{
    const __m256d absF = absolute(F);
    const __m256d big = _mm256_max_pd(q, absF), small = _mm256_min_pd(q, absF);
    // Above tan(pi / 8), atan(s / b) = pi / 4 + atan((s - b) / (s + b)).
    const __m256d reduced = _mm256_cmp_pd(small, _mm256_mul_pd(splat(kTanEighthPi), big), _CMP_GT_OQ);
    const __m256d num = _mm256_blendv_pd(small, _mm256_sub_pd(small, big), reduced);
    const __m256d den = _mm256_blendv_pd(big, _mm256_add_pd(small, big), reduced);
    // One division for both quotients: 1 / (den q) times q, and times den.
    const __m256d safeQ = _mm256_blendv_pd(q, splat(1.0), _mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_EQ_OQ));
    const __m256d inverse = _mm256_div_pd(splat(1.0), _mm256_mul_pd(den, safeQ));
    *perQ = _mm256_mul_pd(inverse, den);
    const __m256d z = _mm256_mul_pd(num, _mm256_mul_pd(inverse, safeQ));
    const __m256d w = _mm256_mul_pd(z, z);
    __m256d p = splat(kAtan[7]);
    for (int k = 6; k >= 0; --k)
        p = _mm256_fmadd_pd(p, w, splat(kAtan[k]));
    __m256d angle = _mm256_fmadd_pd(_mm256_mul_pd(z, w), p, z);
    angle = _mm256_add_pd(angle, _mm256_and_pd(reduced, splat(M_PI / 4)));
    angle = _mm256_blendv_pd(angle, _mm256_sub_pd(splat(M_PI / 2), angle), _mm256_cmp_pd(q, absF, _CMP_GT_OQ));
    return _mm256_blendv_pd(angle, _mm256_sub_pd(splat(M_PI), angle), _mm256_cmp_pd(F, _mm256_setzero_pd(), _CMP_LT_OQ));
}

// Lanes where value lies within margin of threshold.
ORVALIS_AVX2 inline __m256d near(__m256d value, double threshold, double margin)
{
    return _mm256_cmp_pd(absolute(_mm256_sub_pd(value, splat(threshold))), splat(margin), _CMP_LE_OQ);
}

// Lanes whose direction the camera does not see: projectToImage's tests (lens limits, image,
// crop). *unsure gets the lanes that rounding could tip, to be decided by the scalar formulas.
ORVALIS_AVX2 inline __m256d hiddenLanes(const Camera &c, __m256d r, __m256d X, __m256d Y, __m256d x, __m256d y, __m256d *unsure)
{
    const __m256d one = splat(1.0), zero = _mm256_setzero_pd();
    const __m256d radiusSq = _mm256_fmadd_pd(X, X, _mm256_mul_pd(Y, Y));
    __m256d hidden = _mm256_or_pd(_mm256_cmp_pd(r, splat(c.idealRadiusLimit), _CMP_GT_OQ),
                                  _mm256_cmp_pd(radiusSq, splat(c.imageRadiusLimitSq), _CMP_GT_OQ));
    __m256d doubt = _mm256_or_pd(near(r, c.idealRadiusLimit, kMargin * (std::fabs(c.idealRadiusLimit) + 1)),
                                 near(radiusSq, c.imageRadiusLimitSq, kMargin * (std::fabs(c.imageRadiusLimitSq) + 1)));
    // Outside the image (NaN included: the ordered tests fail).
    const __m256d inImage = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, one, _CMP_LE_OQ)),
                                          _mm256_and_pd(_mm256_cmp_pd(y, zero, _CMP_GE_OQ), _mm256_cmp_pd(y, one, _CMP_LE_OQ)));
    hidden = _mm256_or_pd(hidden, _mm256_andnot_pd(inImage, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
    doubt = _mm256_or_pd(doubt, _mm256_or_pd(_mm256_or_pd(near(x, 0, kMargin), near(x, 1, kMargin)),
                                             _mm256_or_pd(near(y, 0, kMargin), near(y, 1, kMargin))));
    const Crop &crop = c.crop;
    const __m256d px = _mm256_mul_pd(x, splat(c.width)), py = _mm256_mul_pd(y, splat(c.height));
    const double pixelMargin = kMargin * (c.width + c.height + std::fabs(crop.left) + std::fabs(crop.right) +
                                          std::fabs(crop.top) + std::fabs(crop.bottom));
    if (crop.shape == CropShape::Rectangle) {
        const __m256d inside =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(px, splat(crop.left), _CMP_GE_OQ), _mm256_cmp_pd(px, splat(crop.right), _CMP_LE_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(py, splat(crop.top), _CMP_GE_OQ), _mm256_cmp_pd(py, splat(crop.bottom), _CMP_LE_OQ)));
        hidden = _mm256_or_pd(hidden, _mm256_andnot_pd(inside, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
        doubt = _mm256_or_pd(doubt, _mm256_or_pd(_mm256_or_pd(near(px, crop.left, pixelMargin), near(px, crop.right, pixelMargin)),
                                                 _mm256_or_pd(near(py, crop.top, pixelMargin), near(py, crop.bottom, pixelMargin))));
    } else if (crop.shape == CropShape::Circle) {
        const double radius = std::fmin(crop.right - crop.left, crop.bottom - crop.top) * 0.5;
        if (!(radius > 0.0)) {
            *unsure = _mm256_setzero_pd();
            return _mm256_castsi256_pd(_mm256_set1_epi64x(-1));  // nothing is inside an empty circle
        }
        const __m256d dx = _mm256_sub_pd(px, splat((crop.left + crop.right) * 0.5));
        const __m256d dy = _mm256_sub_pd(py, splat((crop.top + crop.bottom) * 0.5));
        const __m256d distanceSq = _mm256_fmadd_pd(dx, dx, _mm256_mul_pd(dy, dy));
        hidden = _mm256_or_pd(hidden, _mm256_cmp_pd(distanceSq, splat(radius * radius), _CMP_GT_OQ));
        doubt = _mm256_or_pd(doubt, near(distanceSq, radius * radius, pixelMargin * (pixelMargin + 4 * radius)));
    }
    *unsure = doubt;
    return hidden;
}

// x16 of four positions, pinned to [0, 1] (NaN to 0), truncated toward zero.
ORVALIS_AVX2 inline __m128i fractions16(__m256d v)
{
    const __m256d pinned = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), splat(1.0));  // max gives 0 for NaN
    return _mm256_cvttpd_epi32(_mm256_mul_pd(pinned, splat(65535.0)));
}

}  // namespace lensvec
}  // namespace orvalis
