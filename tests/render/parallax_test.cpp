// Lenses off the rig centre: four 200-degree fisheyes 5 cm out along their axes, looking at a
// scene on a sphere around the rig. Within 4 degrees of the seams, the stitch is compared with
// the scene seen from the centre: with the scene far away (what any stitch of this rig can do at
// best), and near, with and without the rig's geometry and the stitching distance.
#include "parallax_scene.h"
#include "render_support.h"
#include "rig_scene.h"

#include "OrvalisEngine.h"
#include "geometry/rig_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

constexpr int kCameras = 4, kSize = 1024, kWidth = 2048, kHeight = 1024;
constexpr double kRadius = 0.05;
constexpr double kBand = 4 * 3.14159265358979323846 / 180;

class ParallaxRig : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        resetRigGeometry();
        eng_setThreads(6);
        project_ = writeTempProject("parallax", fisheyeRigProject(kCameras, kSize, 200));
        rowsWithin(60 * kBand / 4, kHeight, &firstRow_, &lastRow_);
        truth_ = sceneTruth(lineScene, kWidth, kHeight, firstRow_, lastRow_);
    }
    void TearDown() override
    {
        eng_setSeams(SEAMS_AUTO);
        resetRigGeometry();
        eng_setThreads(1);
        EngineTest::TearDown();
    }

    // Loads the rig with the lenses at the centre (radius 0) or out by kRadius, joined at distance.
    void load(double radius, double distance)
    {
        eng_setRigRadius(radius);
        eng_setStitchDistance(distance);
        int32_t order[kCameras] = {};
        ASSERT_LE(eng_load(project_.c_str(), kCameras, order), ENG_LOAD_WIDE_OVERLAP);
    }

    // The cameras' frames of the scene on a sphere of distance metres (0: far away), each painted
    // from kRadius out along its axis. Needs a loaded rig for the lens values.
    std::vector<RigFrame> paint(double distance)
    {
        std::vector<RigFrame> frames;
        for (int i = 0; i < cameraCount; ++i) {
            const double position[3] = {kRadius * std::sin(cameras[i].yaw), 0, kRadius * std::cos(cameras[i].yaw)};
            frames.push_back(paintFrame(cameras[i], kSize, kSize, sphereSeenFrom(lineScene, position, distance)));
        }
        return frames;
    }

    double seams(const std::vector<uint8_t> &rgba)
    {
        return bandPsnr(rgba, truth_, kWidth, firstRow_, lastRow_, seamLongitudes(), kBand);
    }

    std::string project_;
    int firstRow_ = 0, lastRow_ = 0;
    LumaPicture truth_;
};

TEST_F(ParallaxRig, ExactGeometryJoinsANearSceneAsWellAsAFarOne)
{
    load(0, 0);
    const std::vector<RigFrame> farFrames = paint(0);
    const double far = seams(glStitchPixels(farFrames, kWidth, kHeight));
    const double farCpu = seams(cpuStitchPixels(farFrames, kWidth, kHeight));
    for (double distance : {1.0, 2.0}) {
        load(0, 0);
        const std::vector<RigFrame> frames = paint(distance);
        const std::vector<uint8_t> plain = glStitchPixels(frames, kWidth, kHeight);
        load(kRadius, distance);
        const std::vector<uint8_t> exact = glStitchPixels(frames, kWidth, kHeight);
        const std::vector<uint8_t> exactCpu = cpuStitchPixels(frames, kWidth, kHeight);
        const double plainDb = seams(plain), exactDb = seams(exact), exactCpuDb = seams(exactCpu);
        std::printf("seam bands at %.0f m: far scene GL %.2f dB, CPU %.2f dB; plain GL %.2f dB; exact GL %.2f dB, "
                    "CPU %.2f dB\n", distance, far, farCpu, plainDb, exactDb, exactCpuDb);
        keepPreview("parallax_plain_" + std::to_string(static_cast<int>(distance)), plain, kWidth, kHeight);
        keepPreview("parallax_exact_" + std::to_string(static_cast<int>(distance)), exact, kWidth, kHeight);
        // The rig shows the near scene twice across the seams without its geometry...
        EXPECT_LT(plainDb, far - 3) << distance;
        // ...and with it, as well as the far scene (within 1 dB), in both renders.
        EXPECT_GT(exactDb, far - 1) << distance;
        EXPECT_GT(exactCpuDb, farCpu - 1) << distance;
    }
}

// Positions without a distance, or a distance without positions, change no remap table: the
// picture is the plain rig's, bit for bit, in both renders (the seams blended: lenses off the
// centre get flow seams on the CPU by default).
TEST_F(ParallaxRig, GeometryWithoutANearSceneLeavesThePictureAsItWas)
{
    eng_setSeams(SEAMS_BLEND);
    load(0, 0);
    const std::vector<RigFrame> frames = paint(1.0);
    const std::vector<uint8_t> gl = glStitchPixels(frames, kWidth, kHeight);
    const std::vector<uint8_t> cpu = cpuStitchPixels(frames, kWidth, kHeight);
    for (const auto &[radius, distance] : {std::pair{kRadius, 0.0}, std::pair{0.0, 1.0}}) {
        load(radius, distance);
        EXPECT_EQ(glStitchPixels(frames, kWidth, kHeight), gl) << radius << " " << distance;
        EXPECT_EQ(cpuStitchPixels(frames, kWidth, kHeight), cpu) << radius << " " << distance;
    }
}

std::vector<OrvalisFrame> inMemory(const std::vector<RigFrame> &frames)
{
    std::vector<OrvalisFrame> views;
    for (const RigFrame &f : frames)
        views.push_back({f.luma.data(), f.chroma.data(), f.width, f.height, f.width, f.width / 2 * 2});
    return views;
}

// With the lenses' positions known and the distance left to follow, the seams find the scene's
// distance from the pictures and join it as the exact geometry does; frame after frame of the
// still scene the picture stays the same.
TEST_F(ParallaxRig, FollowedDistanceFindsTheSceneAndHoldsStill)
{
    load(0, 0);
    const double far = seams(glStitchPixels(paint(0), kWidth, kHeight));
    for (double distance : {1.0, 2.0}) {
        load(kRadius, 0);
        const std::vector<RigFrame> frames = paint(distance);
        const std::vector<OrvalisFrame> views = inMemory(frames);
        EXPECT_EQ(eng_followSeamDistances(views.data()), kCameras);
        for (int i = 0; i < kCameras; ++i)
            EXPECT_NEAR(eng_getSeamDistance(i), distance, 0.03 * distance) << i;
        const std::vector<uint8_t> first = glStitchPixels(frames, kWidth, kHeight);
        const double followedDb = seams(first);
        std::printf("seam bands at %.0f m with the followed distance: %.2f dB (far scene %.2f dB), seams at %.3f "
                    "%.3f %.3f %.3f m\n", distance, followedDb, far, eng_getSeamDistance(0), eng_getSeamDistance(1),
                    eng_getSeamDistance(2), eng_getSeamDistance(3));
        keepPreview("parallax_followed_" + std::to_string(static_cast<int>(distance)), first, kWidth, kHeight);
        EXPECT_GT(followedDb, far - 2) << distance;
        const std::vector<uint8_t> firstCpu = cpuStitchPixels(frames, kWidth, kHeight);
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(eng_followSeamDistances(views.data()), kCameras);
            EXPECT_EQ(glStitchPixels(frames, kWidth, kHeight), first) << frame;
            EXPECT_EQ(cpuStitchPixels(frames, kWidth, kHeight), firstCpu) << frame;
        }
    }
}

// A band without texture tells nothing of the distance: the seams stay where they were.
TEST_F(ParallaxRig, FlatBandsLeaveTheDistanceAlone)
{
    load(kRadius, 2.0);
    const RigScene flat = [](double, double, double *y, double *u, double *v) {
        *y = 120;
        *u = *v = 128;
    };
    std::vector<RigFrame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(paintFrame(cameras[i], kSize, kSize, flat));
    const std::vector<OrvalisFrame> views = inMemory(frames);
    EXPECT_EQ(eng_followSeamDistances(views.data()), 0);
    for (int i = 0; i < kCameras; ++i)
        EXPECT_FLOAT_EQ(eng_getSeamDistance(i), 2.0f) << i;
    EXPECT_EQ(eng_getSeamDistance(kCameras), -1.0f);
    EXPECT_EQ(eng_followSeamDistances(nullptr), 0);
}

// Flow seams on the CPU stitch of a rig whose geometry the host does not know: better than the
// blend against the centre view, and a still scene stays still once the flow has taken it in (the
// flow held from the scene before is carried into the first frames of this one, until each band's
// turn to be measured comes).
TEST_F(ParallaxRig, FlowSeamsBeatTheBlendAndHoldStill)
{
    for (double distance : {1.0, 2.0}) {
        load(0, 0);
        const std::vector<RigFrame> frames = paint(distance);
        const double plainDb = seams(cpuStitchPixels(frames, kWidth, kHeight));
        eng_setSeams(SEAMS_FLOW);
        // Every band measured again in its turn (one every other frame), until what it holds has
        // settled.
        for (int frame = 0; frame < 40; ++frame)
            cpuStitchPixels(frames, kWidth, kHeight);
        const std::vector<uint8_t> first = cpuStitchPixels(frames, kWidth, kHeight);
        const double flowDb = seams(first);
        std::printf("seam bands at %.0f m, CPU: plain %.2f dB, flow seams %.2f dB\n", distance, plainDb, flowDb);
        keepPreview("parallax_flow_" + std::to_string(static_cast<int>(distance)), first, kWidth, kHeight);
        // 1 m: 18.87 and 21.22 dB; 2 m: 21.90 and 23.50 dB. Without the lenses' positions the
        // made picture is drawn half way between the two cameras' views, which leaves the rise or
        // fall each lens sees a near thing with away from the horizon.
        EXPECT_GT(flowDb, plainDb + 1) << distance;
        for (int frame = 0; frame < 9; ++frame)  // a whole turn of the bands
            EXPECT_EQ(cpuStitchPixels(frames, kWidth, kHeight), first) << frame;
        eng_setSeams(SEAMS_BLEND);
    }
}

// Where the bands have no texture the flow tells nothing: the plain blend stays, bit for bit.
TEST_F(ParallaxRig, FlowSeamsFallBackOnFlatBands)
{
    load(0, 0);
    const RigScene flat = [](double lon, double, double *y, double *u, double *v) {
        *y = 100 + 20 * std::cos(lon);  // a shade too gentle to measure a displacement by
        *u = *v = 128;
    };
    std::vector<RigFrame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(paintFrame(cameras[i], kSize, kSize, flat));
    const std::vector<uint8_t> plain = cpuStitchPixels(frames, kWidth, kHeight);
    eng_setSeams(SEAMS_FLOW);
    EXPECT_EQ(cpuStitchPixels(frames, kWidth, kHeight), plain);
    eng_setSeams(SEAMS_BLEND);
}


// Repetitive texture at one distance, joined there (stated or followed): the two cameras agree
// once the remap has placed them, and a window search finds the pattern's next repeat as good a
// match as the true one. The flow seams must find nothing to move and give the blend's picture,
// up to 70 degrees of latitude.
TEST_F(ParallaxRig, FlowSeamsLeaveARepetitiveBackgroundAsTheBlendHasIt)
{
    const RigScene grid = [](double lon, double lat, double *y, double *u, double *v) {
        const double step = 3 * kBand / 4, width = 0.004;  // lines every 3 degrees
        const double alongLon = std::remainder(lon, step) * std::cos(lat), alongLat = std::remainder(lat, step);
        const double line = std::fmax(std::exp(-alongLon * alongLon / (width * width)),
                                      std::exp(-alongLat * alongLat / (width * width)));
        *y = 150 + 15 * std::sin(9 * lon) * std::cos(7 * lat) - 100 * line;
        *u = 128 + 20 * std::sin(2 * lon + lat);
        *v = 128;
    };
    const RigScene checker = [](double lon, double lat, double *y, double *u, double *v) {
        const double k = 90;  // squares of 2 degrees along the horizon
        *y = 128 + 60 * std::tanh(4 * std::sin(k * lon) * std::sin(k * lat));
        *u = *v = 128;
    };
    int firstRow = 0, lastRow = 0;
    rowsWithin(70 * kBand / 4, kHeight, &firstRow, &lastRow);
    const struct {
        const char *name;
        const RigScene *scene;
        double distance;
        bool followed;
    } cases[] = {{"grid, stated", &grid, 2.0, false}, {"grid, followed", &grid, 2.0, true},
                 {"checker, followed", &checker, 3.0, true}};
    for (const auto &c : cases) {
        load(kRadius, c.followed ? 0.0 : c.distance);
        std::vector<RigFrame> frames;
        for (int i = 0; i < cameraCount; ++i) {
            const double position[3] = {kRadius * std::sin(cameras[i].yaw), 0, kRadius * std::cos(cameras[i].yaw)};
            frames.push_back(paintFrame(cameras[i], kSize, kSize, sphereSeenFrom(*c.scene, position, c.distance)));
        }
        if (c.followed) {
            const std::vector<OrvalisFrame> views = inMemory(frames);
            EXPECT_EQ(eng_followSeamDistances(views.data()), kCameras) << c.name;
            for (int i = 0; i < kCameras; ++i)  // not a repeat of the pattern further off
                EXPECT_NEAR(eng_getSeamDistance(i), c.distance, 0.03 * c.distance) << c.name << " " << i;
        }
        eng_setSeams(SEAMS_BLEND);
        const std::vector<uint8_t> blend = cpuStitchPixels(frames, kWidth, kHeight);
        eng_setSeams(SEAMS_FLOW);
        const std::vector<uint8_t> flow = cpuStitchPixels(frames, kWidth, kHeight);
        eng_setSeams(SEAMS_BLEND);
        const double db = bandPsnr(flow, lumaOf(blend, kWidth, firstRow, lastRow), kWidth, firstRow, lastRow,
                                   seamLongitudes(), 5 * kBand / 2);
        std::printf("%s: flow seams against the blend within 10 degrees of the seams: %.2f dB\n", c.name, db);
        keepPreview(std::string("repetitive_flow_") + (c.scene == &grid ? "grid" : "checker") +
                        (c.followed ? "_followed" : "_stated"), flow, kWidth, kHeight);
        EXPECT_GT(db, 45.0) << c.name;
    }
}

}  // namespace
}  // namespace orvalis::test
