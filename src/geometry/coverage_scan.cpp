// Visibility along a latitude row: projectToImage's formulas with the trigonometry of the
// camera and of the row taken once, four longitudes at a time where the processor allows.

#include "geometry/coverage_scan.h"

#include "geometry/lens.h"
#include "geometry/lens_vector.h"

#include <cmath>

namespace orvalis {
namespace {

using namespace lensvec;

ORVALIS_AVX2 void visibleAlongAvx2(const Camera &c, const LongitudeScan &scan, double latitudeDegrees,
                                   uint8_t *visible)
{
    const double latitude = latitudeDegrees * pi / 180.0;
    const double tanLat = std::tan(latitude);
    const double cosPitch = std::cos(c.pitch), sinPitch = std::sin(c.pitch);
    const double cosRoll = std::cos(c.roll), sinRoll = std::sin(c.roll);
    const __m256d cosPitchTanLat = splat(cosPitch * tanLat), sinPitchTanLat = splat(sinPitch * tanLat);
    const __m256d cp = splat(cosPitch), sp = splat(sinPitch), cr = splat(cosRoll), sr = splat(sinRoll);
    const double a = c.distA, b = c.distB, cc = c.distC, d = 1.0 - a - b - cc;
    const size_t count = scan.degrees.size();
    for (size_t k = 0; k < count; k += 4) {
        const __m256d sinLambda = _mm256_loadu_pd(scan.sinLambda.data() + k);
        const __m256d cosLambda = _mm256_loadu_pd(scan.cosLambda.data() + k);
        const __m256d U = _mm256_fnmadd_pd(sp, cosLambda, cosPitchTanLat);
        const __m256d S = _mm256_fnmadd_pd(sr, U, _mm256_mul_pd(cr, sinLambda));
        const __m256d V = _mm256_fmadd_pd(cr, U, _mm256_mul_pd(sr, sinLambda));
        const __m256d F = _mm256_fmadd_pd(cp, cosLambda, sinPitchTanLat);
        const __m256d q = _mm256_sqrt_pd(_mm256_fmadd_pd(S, S, _mm256_mul_pd(V, V)));
        __m256d perQ;
        const __m256d r = _mm256_mul_pd(angleOffAxis(q, F, &perQ), splat(c.angleToRadius));
        const __m256d R = _mm256_mul_pd(
            r, _mm256_fmadd_pd(_mm256_fmadd_pd(_mm256_fmadd_pd(splat(a), r, splat(b)), r, splat(cc)), r, splat(d)));
        // On the axis S = V = 0, so the radial factor does not matter.
        const __m256d m = _mm256_mul_pd(R, perQ);
        const __m256d X = _mm256_fmadd_pd(m, S, splat(c.shiftX)), Y = _mm256_fmadd_pd(m, V, splat(c.shiftY));
        const __m256d x = _mm256_fmadd_pd(X, splat(c.scaleX), splat(c.centerX));
        const __m256d y = _mm256_fmadd_pd(Y, splat(c.scaleY), splat(c.centerY));
        __m256d unsure;
        const int hidden = _mm256_movemask_pd(hiddenLanes(c, r, X, Y, x, y, &unsure));
        const int doubtful = _mm256_movemask_pd(unsure);
        for (size_t lane = 0; lane < 4 && k + lane < count; ++lane) {
            if (doubtful & (1 << lane)) {
                double px = 0.0, py = 0.0;
                visible[k + lane] = projectToImage(c, scan.degrees[k + lane] * pi / 180.0, latitude, &px, &py);
            } else {
                visible[k + lane] = !(hidden & (1 << lane));
            }
        }
    }
}

}  // namespace

void prepareScan(const Camera &camera, LongitudeScan *scan)
{
    const size_t count = scan->degrees.size(), padded = (count + 3) / 4 * 4;
    scan->sinLambda.assign(padded, 0.0);
    scan->cosLambda.assign(padded, 1.0);
    for (size_t k = 0; k < count; ++k) {
        const double lambda = scan->degrees[k] * pi / 180.0 - camera.yaw;
        scan->sinLambda[k] = std::sin(lambda);
        scan->cosLambda[k] = std::cos(lambda);
    }
}

void visibleAlong(const Camera &camera, const LongitudeScan &scan, double latitudeDegrees, uint8_t *visible)
{
    if (vectorLensAvailable()) {
        visibleAlongAvx2(camera, scan, latitudeDegrees, visible);
        return;
    }
    const double latitude = latitudeDegrees * pi / 180.0;
    for (size_t k = 0; k < scan.degrees.size(); ++k) {
        double x = 0.0, y = 0.0;
        visible[k] = projectToImage(camera, scan.degrees[k] * pi / 180.0, latitude, &x, &y);
    }
}

}  // namespace orvalis
