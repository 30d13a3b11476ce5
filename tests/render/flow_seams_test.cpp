// Flow-aligned seams where no one stitching distance is enough: four 200-degree fisheyes 5 cm out
// from the rig centre, with a textured ball 0.6 to 1 m away standing across each seam in front of a
// background 10 m away. The seams' distance is followed from the pictures (it settles on the
// background); the ball is then seen twice across the seam unless the flow joins it. Within 4
// degrees of the seams the stitch is compared with the scene seen from the rig centre, against
// the stitch of the same picture painted without parallax (what any stitch of this rig can do).
#include "parallax_scene.h"
#include "render_support.h"
#include "rig_scene.h"
#include "two_depth_scene.h"

#include "OrvalisEngine.h"
#include "geometry/rig_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

constexpr int kCameras = 4, kSize = 1920, kWidth = 3840, kHeight = 1920;
constexpr double kRadius = 0.05;
constexpr double kDegree = 3.14159265358979323846 / 180;

std::vector<OrvalisFrame> inMemory(const std::vector<RigFrame> &frames)
{
    std::vector<OrvalisFrame> views;
    for (const RigFrame &f : frames)
        views.push_back({f.luma.data(), f.chroma.data(), f.width, f.height, f.width, f.width / 2 * 2});
    return views;
}

class TwoDepthRig : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        resetRigGeometry();
        eng_setThreads(6);
        project_ = writeTempProject("twodepth", fisheyeRigProject(kCameras, kSize, 200));
        rowsWithin(60 * kDegree, kHeight, &firstRow_, &lastRow_);
        load(0);
        scene_ = ballsAcrossSeams(seamLongitudes());
        const double centre[3] = {0, 0, 0};
        truth_ = sceneTruth(twoDepthSeenFrom(scene_, centre), kWidth, kHeight, firstRow_, lastRow_);
    }
    void TearDown() override
    {
        eng_setSeams(SEAMS_AUTO);
        resetRigGeometry();
        eng_setThreads(1);
        std::remove(project_.c_str());
        EngineTest::TearDown();
    }

    void load(double radius)
    {
        eng_setRigRadius(radius);
        eng_setStitchDistance(0);
        int32_t order[kCameras] = {};
        ASSERT_LE(eng_load(project_.c_str(), kCameras, order), ENG_LOAD_WIDE_OVERLAP);
    }

    // Each camera's frame painted from where its lens sits (radius out along its axis).
    std::vector<RigFrame> paint(double radius)
    {
        std::vector<RigFrame> frames;
        for (int i = 0; i < cameraCount; ++i) {
            const double position[3] = {radius * std::sin(cameras[i].yaw), 0, radius * std::cos(cameras[i].yaw)};
            frames.push_back(paintFrame(cameras[i], kSize, kSize, twoDepthSeenFrom(scene_, position)));
        }
        return frames;
    }

    double seams(const std::vector<uint8_t> &rgba, double halfWidth = 4 * kDegree)
    {
        return bandPsnr(rgba, truth_, kWidth, firstRow_, lastRow_, seamLongitudes(), halfWidth);
    }

    std::string project_;
    int firstRow_ = 0, lastRow_ = 0;
    TwoDepthScene scene_;
    LumaPicture truth_;
};

// The seams' distance settles on the background; the flow seams, the default for a rig whose
// lenses sit off the centre, join the balls as well.
TEST_F(TwoDepthRig, FlowJoinsTheNearSubjectTheDistanceCannot)
{
    const double far = seams(cpuStitchPixels(paint(0), kWidth, kHeight));
    load(kRadius);
    const std::vector<RigFrame> frames = paint(kRadius);
    const std::vector<OrvalisFrame> views = inMemory(frames);
    ASSERT_EQ(eng_followSeamDistances(views.data()), kCameras);
    for (int i = 0; i < kCameras; ++i)
        EXPECT_GT(eng_getSeamDistance(i), 3.0f) << i;  // the background's, not a ball's
    const std::vector<uint8_t> byDefault = cpuStitchPixels(frames, kWidth, kHeight);
    eng_setSeams(SEAMS_BLEND);
    const std::vector<uint8_t> blend = cpuStitchPixels(frames, kWidth, kHeight);
    eng_setSeams(SEAMS_FLOW);
    const std::vector<uint8_t> flow = cpuStitchPixels(frames, kWidth, kHeight);
    const double blendDb = seams(blend), flowDb = seams(flow);
    std::printf("two depths, seam bands within 4 degrees: far scene %.2f dB, blend %.2f dB, flow %.2f dB; within 10 "
                "degrees: blend %.2f dB, flow %.2f dB (seams at %.1f %.1f %.1f %.1f m)\n",
                far, blendDb, flowDb, seams(blend, 10 * kDegree), seams(flow, 10 * kDegree), eng_getSeamDistance(0),
                eng_getSeamDistance(1), eng_getSeamDistance(2), eng_getSeamDistance(3));
    keepPreview("two_depth_blend", blend, kWidth, kHeight);
    keepPreview("two_depth_flow", flow, kWidth, kHeight);
    // 25.3 dB blended (every ball twice), 30.7 dB with the flow (31.9 within 10 degrees, against 26.5).
    EXPECT_GT(flowDb, blendDb + 4);
    EXPECT_GT(seams(flow, 10 * kDegree), seams(blend, 10 * kDegree) + 2);
    EXPECT_EQ(byDefault, flow);
}

// The flow is measured for all bands on the first frame and then for one band every other frame,
// and held: a still scene gives the same picture, from the first frame on, through every band's
// turn.
TEST_F(TwoDepthRig, StillSceneStaysStill)
{
    load(kRadius);
    const std::vector<RigFrame> frames = paint(kRadius);
    const std::vector<uint8_t> first = cpuStitchPixels(frames, kWidth, kHeight);
    for (int frame = 1; frame < 10; ++frame)
        EXPECT_EQ(cpuStitchPixels(frames, kWidth, kHeight), first) << frame;
}

// Where the flow has nothing to do or nothing to go by, the default is the plain blend, bit for
// bit: a rig with its lenses at the centre, and bands without texture (the lenses off the centre).
TEST_F(TwoDepthRig, DefaultIsThePlainBlendWhereFlowCannotHelp)
{
    const RigScene flat = [](double lon, double, double *y, double *u, double *v) {
        *y = 100 + 20 * std::cos(lon);  // a shade too gentle to measure a displacement by
        *u = *v = 128;
    };
    for (const double radius : {0.0, kRadius}) {
        load(radius);
        std::vector<RigFrame> frames = radius > 0 ? std::vector<RigFrame>{} : paint(kRadius);
        for (int i = 0; radius > 0 && i < cameraCount; ++i)
            frames.push_back(paintFrame(cameras[i], kSize, kSize, flat));
        eng_setSeams(SEAMS_AUTO);
        const std::vector<uint8_t> byDefault = cpuStitchPixels(frames, kWidth, kHeight);
        eng_setSeams(SEAMS_BLEND);
        EXPECT_EQ(cpuStitchPixels(frames, kWidth, kHeight), byDefault) << radius;
    }
}

}  // namespace
}  // namespace orvalis::test
