#pragma once
// Visibility along one latitude row at many longitudes: the coverage search's inner loop, four
// directions at a time where the processor has AVX2 and FMA. Every answer equals
// projectToImage's: a test that the vector rounding could tip is taken by projectToImage itself.

#include "geometry/camera.h"

#include <cstdint>
#include <vector>

namespace orvalis {

// Longitudes in degrees, with the sine and cosine of each one's angle from the camera's yaw
// (computed as projectToImage does).
struct LongitudeScan {
    std::vector<double> degrees;
    std::vector<double> sinLambda, cosLambda;  // padded to a multiple of 4
};

// Fills sinLambda and cosLambda for degrees.
void prepareScan(const Camera &camera, LongitudeScan *scan);

// visible[k] = projectToImage(camera, degrees[k] in radians, latitude in radians) for every k.
void visibleAlong(const Camera &camera, const LongitudeScan &scan, double latitudeDegrees, uint8_t *visible);

}  // namespace orvalis
