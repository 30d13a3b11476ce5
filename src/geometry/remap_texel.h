#pragma once
// One remap texel from the terms of its column and its row: the table's formulas in their own
// order of operations, so that a texel computed here equals a direct per-texel evaluation bit
// for bit. The portable table loop runs on it; the vector loop falls back on it where its own
// rounding could tip a visibility test.

#include "geometry/lens.h"

#include <cmath>
#include <cstdint>

namespace orvalis {

// The camera's constants of the table: orientation and lens polynomial.
struct RemapFrame {
    double cosPitch, sinPitch, cosRoll, sinRoll;
    double a, b, c, d;  // P(r) = r (((a r + b) r + c) r + d)
    bool cropped;       // texels the camera does not see are marked kHiddenTexel
};

// The longitude terms of every column, one array per term so that a vector loop reads them
// four at a time.
struct alignas(32) RemapColumns {
    double cosRollSinLon[kRemapSize];
    double sinRollSinLon[kRemapSize];
    double sinPitchCosLon[kRemapSize];
    double cosPitchCosLon[kRemapSize];
};

// The latitude terms of one row.
struct RemapRow {
    double cosPitchTanLat, sinPitchTanLat;
};

RemapFrame remapFrameOf(const Camera &camera);
void fillRemapColumns(const Camera &camera, const RemapFrame &frame, RemapColumns *columns);
RemapRow remapRowOf(const Camera &camera, const RemapFrame &frame, int row);

// Fractions outside the image are pinned to its edge, so that no value wraps into another.
inline uint32_t toFraction16(double value)
{
    const double clamped = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;  // NaN too goes to 0
    return static_cast<uint32_t>(clamped * 65535.0);
}

// The texel of a ray in the camera's frame: (S, V, F) right, up and along the optical axis, at
// any positive scale.
inline uint32_t texelOfRay(const Camera &camera, const RemapFrame &f, double S, double V, double F)
{
    const double q = std::sqrt(S * S + V * V);
    const double r = std::atan2(q, F) * camera.angleToRadius;
    const double R = r * (((f.a * r + f.b) * r + f.c) * r + f.d);
    double X = camera.shiftX, Y = camera.shiftY;  // on the optical axis
    if (q != 0.0) {
        X = R * S / q + camera.shiftX;
        Y = R * V / q + camera.shiftY;
    }
    const double x = X * camera.scaleX + camera.centerX;
    const double y = Y * camera.scaleY + camera.centerY;
    // A cropped camera's texels that it does not see (the same test as projectToImage: lens
    // limits, image, crop) hold kHiddenTexel, so they add nothing.
    if (f.cropped && (r > camera.idealRadiusLimit || X * X + Y * Y > camera.imageRadiusLimitSq ||
                      !insideCrop(camera, x, y)))
        return kHiddenTexel;
    return toFraction16(x) << 16 | toFraction16(y);
}

inline uint32_t remapTexel(const Camera &camera, const RemapFrame &f, const RemapColumns &columns, int j,
                           const RemapRow &row)
{
    const double U = row.cosPitchTanLat - columns.sinPitchCosLon[j];
    const double S = columns.cosRollSinLon[j] - f.sinRoll * U;
    const double V = f.cosRoll * U + columns.sinRollSinLon[j];
    const double F = columns.cosPitchCosLon[j] + row.sinPitchTanLat;
    return texelOfRay(camera, f, S, V, F);
}

// computeRemapTable, with the vector loop where the processor has it or (vector false) texel
// by texel on remapTexel everywhere; spread puts the rows on the load's threads (load_threads.h).
void fillRemapTable(const Camera &camera, uint32_t *words, bool vector, bool spread);

// The vector loop for one row, when this processor has AVX2 and FMA; false (nothing written)
// otherwise.
bool remapRowVector(const Camera &camera, const RemapFrame &frame, const RemapColumns &columns, const RemapRow &row,
                    uint32_t *words);

}  // namespace orvalis
