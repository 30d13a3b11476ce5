// Blend bands lie where their cameras see: on every fixture project, each camera that carries
// weight at a direction of a band sees that direction (inside its image, crop and masks).
#include "rig_scene.h"

#include "OrvalisEngine.h"
#include "fixtures.h"
#include "geometry/camera.h"
#include "geometry/lens.h"
#include "geometry/masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvalis::test {
namespace {

bool sees(const Camera &c, double lon, double lat)
{
    double x = 0, y = 0;
    if (!projectToImage(c, lon, lat, &x, &y))
        return false;
    if (!insideCrop(c, x, y) || belongsToAnotherLens(c, x * c.width, y * c.height))
        return false;
    return c.masks.empty() || !maskedAt(c.masks, x * c.width, y * c.height);
}

double bandWeight(double theta, double seam, double width, double sign)
{
    const double lo = std::min(seam, seam + width), hi = std::max(seam, seam + width);
    if (!(theta >= lo && theta < hi))
        return 0.0;
    return std::clamp(0.5 + sign * (theta - seam) / (2 * width), 0.0, 1.0);
}

double bandWeightAt(const Camera &c, double theta)
{
    const int k = 0;
    return bandWeight(theta, c.prevSeam[k], c.prevSoloEnd[k] - c.prevSeam[k], -1.0) +
           bandWeight(theta, c.nextSeam[k], c.nextSoloStart[k] - c.nextSeam[k], -1.0) +
           bandWeight(theta, c.prevSeam[k], c.soloStart[k] - c.prevSeam[k], 1.0) +
           bandWeight(theta, c.nextSeam[k], c.soloEnd[k] - c.nextSeam[k], 1.0);
}

// The solo stretch's full weight at own-frame longitude theta (view 0).
double viewSoloWeight(const Camera &c, double theta)
{
    if (c.soloStart[0] == c.soloEnd[0])
        return 0;
    const double base = std::remainder(theta, 2 * pi);
    double w = 0;
    for (int turn = -1; turn <= 1; ++turn) {
        const double t = base + turn * 2 * pi;
        w += t >= c.soloStart[0] && t < c.soloEnd[0] ? 1.0 : 0.0;
    }
    return w;
}

class BandEdges : public EngineTest, public ::testing::WithParamInterface<FixtureRig> {};

// All the band weights at own-frame longitude theta of camera c (view 0), as both renders draw them.
double cameraBandWeight(const Camera &c, double theta)
{
    const double base = std::remainder(theta, 2 * pi);
    double w = 0;
    for (int turn = -1; turn <= 1; ++turn)
        w += bandWeightAt(c, base + turn * 2 * pi);
    return w;
}

TEST_P(BandEdges, EveryWeightedCameraSeesTheDirection)
{
    const FixtureRig &c = GetParam();
    eng_setInOutput(1024, 512);
    std::vector<int32_t> order(c.images);
    ASSERT_LE(eng_load(fixtureProject(c.file).c_str(), c.images, order.data()), ENG_LOAD_WIDE_OVERLAP);
    long samples = 0, blind = 0;
    for (int i = 0; i < cameraCount; ++i) {
        const Camera &cam = cameras[i];
        for (int latDeg = -60; latDeg <= 60; latDeg += 2) {
            const double lat = latDeg * pi / 180;
            if (lat < cam.latMin || lat >= cam.latMax)
                continue;
            for (double t = -cam.lonSpan / 2; t < cam.lonSpan / 2; t += 0.05 * pi / 180) {
                if (cameraBandWeight(cam, t) <= 0)
                    continue;
                ++samples;
                if (!sees(cam, cam.yaw + t, lat) && blind++ == 0)
                    ADD_FAILURE() << "camera " << i << " has band weight " << cameraBandWeight(cam, t) << " at "
                                  << t * 180 / pi << " degrees from its yaw, latitude " << latDeg
                                  << ", where it does not see";
            }
        }
    }
    EXPECT_EQ(blind, 0) << "of " << samples << " band samples";
    EXPECT_GT(samples, 1000);
}

// Each camera's frame one flat grey, alternating dark and bright around the rig: in every band the
// output is the blend of the cameras' greys by their band weights, in the GL render and the CPU
// stitch alike. Were any band weight missing where a camera is blind, the gap fill would add
// another camera's grey in its place and the mix would be off.
TEST_P(BandEdges, BandsAreTheBlendOfTheirCamerasAlone)
{
    const FixtureRig &c = GetParam();
    const int W = 1024, H = 512;
    eng_setInOutput(W, H);
    std::vector<int32_t> order(c.images);
    ASSERT_LE(eng_load(fixtureProject(c.file).c_str(), c.images, order.data()), ENG_LOAD_WIDE_OVERLAP);
    std::vector<double> level(cameraCount);
    std::vector<RigFrame> frames;
    for (int p = 0; p < cameraCount; ++p)
        level[order[p]] = p % 2 ? 200.0 : 60.0;
    for (int i = 0; i < cameraCount; ++i) {
        const double scale = std::min(1.0, 320.0 / std::max(cameras[i].width, cameras[i].height));
        const int w = std::max(8, static_cast<int>(cameras[i].width * scale) / 2 * 2);
        const int h = std::max(8, static_cast<int>(cameras[i].height * scale) / 2 * 2);
        const double y = level[i];
        frames.push_back(paintFrame(cameras[i], w, h, [y](double, double, double *Y, double *U, double *V) {
            *Y = y;
            *U = *V = 128;
        }));
    }
    const std::vector<uint8_t> gl = glStitchPixels(frames, W, H);
    const std::vector<uint8_t> cpu = cpuStitchPixels(frames, W, H);
    ASSERT_EQ(gl.size(), cpu.size());
    double worst[2] = {0, 0};
    long off[2] = {0, 0}, samples = 0;
    for (int row = 0; row < H; ++row) {
        const double lat = outputLatitude(row, H);
        if (std::fabs(lat) > pi / 3)
            continue;
        for (int col = 0; col < W; ++col) {
            const double lon = outputLongitude(col, W);
            double expected = 0, total = 0;
            bool band = false;
            for (int i = 0; i < cameraCount; ++i) {
                const Camera &cam = cameras[i];
                if (lat < cam.latMin || lat >= cam.latMax)
                    continue;
                const double w = cameraBandWeight(cam, lon - cam.yaw);
                band = band || (w > 0.02 && w < 0.98);
                const double solo = viewSoloWeight(cam, lon - cam.yaw);
                expected += (w + solo) * greyLevel(level[i]) * 255;
                total += w + solo;
            }
            if (!band || std::fabs(total - 1) > 1e-6)
                continue;
            ++samples;
            const size_t p = (static_cast<size_t>(row) * W + col) * 4;
            for (int r = 0; r < 2; ++r) {
                const double e = std::fabs((r ? cpu : gl)[p + 1] - expected);
                worst[r] = std::max(worst[r], e);
                off[r] += e > 3.0;
            }
        }
    }
    std::printf("%-26s %ld band pixels: GL off by more than 3 levels at %ld (worst %.1f), CPU at %ld (worst %.1f)\n",
                c.file, samples, off[0], worst[0], off[1], worst[1]);
    EXPECT_GT(samples, 1000);
    // Measured: none off by more than 3 levels, the worst 2.7 (GL) and 1.2 (CPU). With the bands
    // placed from the grids' spans, 5% to 20% of the dual-fisheye band pixels were off, by up to 44.
    EXPECT_LT(off[0], samples / 1000);
    EXPECT_LT(off[1], samples / 1000);
    EXPECT_LT(worst[0], 8.0);
    EXPECT_LT(worst[1], 8.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BandEdges,
                         ::testing::ValuesIn(kFixtureRigs),
                         [](const auto &info) { return fixtureTestName(info.param.file); });

}  // namespace
}  // namespace orvalis::test
