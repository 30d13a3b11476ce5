// The level the projection reads a sized intermediate at, per camera: level 0 wherever the
// intermediate holds the camera at least as densely as the output. The intermediate is sized for
// the rig's widest span, so a camera of half that span has twice the texels per radian across;
// one bias for the whole rig read that camera a level too blurred (the 7776-pixel dual fisheye's
// lens of 179 degrees beside one of 360: 4.8 dB of its detail at full size).
#include "geometry/camera.h"
#include "render/intermediate_size.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvalis::test {
namespace {

struct LodCase {
    const char *name;
    double lonSpan, latMin, latMax;
    float verticalScale;
    double bias;  // expected
};

TEST(ProjectionLod, ReadsLevelZeroAtTheCamerasOwnDensity)
{
    // Sized as for a rig whose widest camera spans 360 degrees and 180 of latitude, three texels
    // per output pixel of a 3840 x 1920 view.
    IntermediateSize size;
    size.width = 11520;
    size.height = 5760;
    size.oversampling = 3;
    const LodCase cases[] = {
        {"widest", 2 * pi, -pi / 2, pi / 2, 1.0f, -std::log2(3.0)},
        {"half the span", pi, -pi / 2, pi / 2, 1.0f, -std::log2(6.0)},
        {"half the latitudes", 2 * pi, -pi / 4, pi / 4, 1.0f, -std::log2(6.0)},
        {"squeezed view", 2 * pi, -pi / 2, pi / 2, 0.5f, -std::log2(6.0)},
        {"mirrored view", 2 * pi, -pi / 2, pi / 2, -1.0f, -std::log2(3.0)},
        {"no span", 0, -pi / 2, pi / 2, 1.0f, 0},
        {"no latitudes", pi, 0.3, 0.3, 1.0f, 0},
        {"span not finite", NAN, -pi / 2, pi / 2, 1.0f, 0},
    };
    for (const LodCase &c : cases) {
        Camera camera{};
        camera.lonSpan = c.lonSpan;
        camera.latMin = c.latMin;
        camera.latMax = c.latMax;
        EXPECT_NEAR(projectionLodBias(camera, size, 3840, 1920, c.verticalScale), c.bias, 1e-9) << c.name;
    }
    // An intermediate the budget shrank below the output's density is read at level 0, no finer.
    IntermediateSize small;
    small.width = 1024;
    small.height = 512;
    Camera camera{};
    camera.lonSpan = 2 * pi;
    camera.latMin = -pi / 2;
    camera.latMax = pi / 2;
    EXPECT_EQ(projectionLodBias(camera, small, 3840, 1920, 1.0f), 0.0);
}

}  // namespace
}  // namespace orvalis::test
