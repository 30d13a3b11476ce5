#pragma once
// A scene at two depths: textured balls near the rig (a metre or less) in front of a lined
// background far away, as a lens at a given position sees it. Where a ball stands across a seam
// no single stitching distance joins both the ball and what lies behind it. Pure arithmetic, so
// that the benchmarks paint the same scene as the tests.

#include <functional>
#include <vector>

namespace orvalis::test {

struct NearBall {
    double lon = 0, lat = 0;  // radians, direction of its centre from the rig centre
    double distance = 1.0;    // metres from the rig centre to its centre
    double radius = 0.1;      // metres
};

struct TwoDepthScene {
    std::vector<NearBall> balls;
    double farDistance = 10.0;  // metres: the background sphere
};

// Colour (limited-range Y, U, V) of what the lens at position (metres: right of longitude 0, up,
// forward) sees in direction (lon, lat) of its own.
void twoDepthColour(const TwoDepthScene &scene, const double position[3], double lon, double lat, double *y,
                    double *u, double *v);

// The same as a function of the direction alone, for painting a camera's frame.
std::function<void(double, double, double *, double *, double *)> twoDepthSeenFrom(const TwoDepthScene &scene,
                                                                                  const double position[3]);

// One ball across each of the given seam longitudes, at distances and latitudes that differ seam
// to seam (0.6 to 1 m).
TwoDepthScene ballsAcrossSeams(const std::vector<double> &seams);

}  // namespace orvalis::test
