// How often the CPU stitch halves a camera's frame before its taps read it: no further than the
// GL render reads that camera (the output's density with the fixed intermediate, whose mipmaps
// filter at the output's footprint; three times it with the intermediate sized to the output,
// whose projection reads level 0). Halving a frame the GL render reads whole blurred the CPU's
// picture alone: 2.7 dB of the 8-camera fixture's detail at full size.
#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "render/cpu_prefilter.h"
#include "render/intermediate_size.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvalis::test {
namespace {

// Sets camera c's lens so that its frame holds pixelsPerRadian at its centre when it is 1000
// pixels wide.
const Camera &ofDensity(Camera &c, double pixelsPerRadian)
{
    c.angleToRadius = pixelsPerRadian / 1000.0;
    c.scaleX = -1.0;  // the sign of the image axis does not matter
    return c;
}

struct LevelCase {
    double cameraPerOutput;  // the camera's density over the output's
    double density;          // how dense a reduced frame must stay, in output pixels
    int level;
};

TEST(CpuPrefilter, HalvesOnlyWhileTheFrameStaysAsDenseAsAsked)
{
    const int viewWidth = 3840;
    const double output = viewWidth / (2 * pi);
    const LevelCase cases[] = {
        {1.0, 1.0, 0},  {1.9, 1.0, 0}, {2.0, 1.0, 1}, {2.67, 1.0, 1}, {4.1, 1.0, 2}, {8.5, 1.0, 3},
        {2.67, 3.0, 0}, {5.9, 3.0, 0}, {6.0, 3.0, 1}, {8.5, 3.0, 1},  {12.1, 3.0, 2},
        {0.5, 1.0, 0},  {2.67, 0.5, 1},  // a density under 1 counts as 1
    };
    for (const LevelCase &c : cases) {
        Camera camera{};
        EXPECT_EQ(reductionLevel(ofDensity(camera, c.cameraPerOutput * output * 1.0001), 1000, viewWidth, c.density), c.level)
            << c.cameraPerOutput << " times the output, density " << c.density;
    }
    Camera camera{};
    // A frame is never halved below 16 pixels across.
    EXPECT_EQ(reductionLevel(ofDensity(camera, 1000 * output), 40, viewWidth, 1.0), 1);
    // A lens of no or no finite scale is left alone.
    EXPECT_EQ(reductionLevel(ofDensity(camera, 0), 1000, viewWidth, 1.0), 0);
    EXPECT_EQ(reductionLevel(ofDensity(camera, NAN), 1000, viewWidth, 1.0), 0);
}

TEST(CpuPrefilter, FollowsTheIntermediatesSizing)
{
    eng_setIntermediateSizing(1, 0);
    EXPECT_DOUBLE_EQ(prefilterDensity(), kIntermediateOversampling);
    eng_setIntermediateSizing(0, 0);
    EXPECT_DOUBLE_EQ(prefilterDensity(), 1.0);
}

}  // namespace
}  // namespace orvalis::test
