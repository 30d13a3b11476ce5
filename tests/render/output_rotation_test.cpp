// eng_setOutputRotation: the finished panorama turned per frame on both renders. The turn must show
// the view that the same orientation composed at load shows, move the picture exactly by a yaw,
// leave the picture bit for bit alone once set back to zero, and look the same on both renders.
#include "rig_scene.h"

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvalis::test {
namespace {

constexpr int kFrame = 256;
constexpr int kWidth = 512, kHeight = 256;

void smoothScene(double lon, double lat, double *y, double *u, double *v)
{
    *y = 128 + 50 * std::sin(3 * lon) * std::cos(2 * lat) + 30 * std::cos(5 * lat + lon);
    *u = 128 + 30 * std::sin(lon + lat);
    *v = 128 + 25 * std::cos(2 * lat);
}

std::string levelRig()
{
    std::string text = "p f2 w4096 h2048 v360\n";
    for (const char *angles : {"y0 p0 r0", "y90 p0 r0", "y180 p0 r0", "y270 p0 r0"})
        text += std::string("i w256 h256 f3 v200 ") + angles + " a0 b-0.02 c0 d0 e0 n\"cam.mp4\"\n";
    return text;
}

struct Pictures {
    std::vector<uint8_t> gl, cpu;
};

class OutputRotation : public EngineTest {
protected:
    void TearDown() override
    {
        eng_setOutputRotation(0, 0, 0);
        eng_setOrientation(0, 0, 0);
        for (const std::string &path : paths_)
            std::remove(path.c_str());
        EngineTest::TearDown();
    }
    void load()
    {
        paths_.push_back(writeTempProject("orvalis-turn", levelRig()));
        int32_t order[4] = {};
        ASSERT_LE(eng_load(paths_.back().c_str(), 4, order), ENG_LOAD_WIDE_OVERLAP);
        ASSERT_EQ(cameraCount, 4);
    }
    void loadAndPaint()
    {
        load();
        for (int i = 0; i < cameraCount; ++i)
            frames_.push_back(paintFrame(cameras[i], kFrame, kFrame, smoothScene));
    }
    Pictures stitch()
    {
        Pictures p{glStitchPixels(frames_, kWidth, kHeight), cpuStitchPixels(frames_, kWidth, kHeight)};
        EXPECT_FALSE(p.cpu.empty());
        return p;
    }
    std::vector<std::string> paths_;
    std::vector<RigFrame> frames_;
};

LumaPicture band(const std::vector<uint8_t> &rgba, double limit)
{
    int first = 0, last = 0;
    rowsWithin(limit, kHeight, &first, &last);
    return lumaOf(rgba, kWidth, first, last);
}

struct Turn {
    const char *name;
    double yaw, pitch, roll;
};

class OutputRotationTurns : public OutputRotation, public ::testing::WithParamInterface<Turn> {};

// The orientation composed at load is the reference: the same angles turn the same way. Only the
// latitudes within 50 degrees are compared, where the rig turned at load still covers the sphere.
TEST_P(OutputRotationTurns, ShowsTheViewOfTheSameOrientationAtLoad)
{
    const Turn &turn = GetParam();
    loadAndPaint();
    eng_setOutputRotation(turn.yaw, turn.pitch, turn.roll);
    const Pictures turned = stitch();
    eng_setOutputRotation(0, 0, 0);
    const Pictures level = stitch();
    eng_setOrientation(turn.yaw, turn.pitch, turn.roll);
    load();
    const Pictures oriented = stitch();

    const double limit = 50 * M_PI / 180;
    const double gl = psnr(band(turned.gl, limit), band(oriented.gl, limit));
    const double cpu = psnr(band(turned.cpu, limit), band(oriented.cpu, limit));
    const double unturned = psnr(band(level.gl, limit), band(oriented.gl, limit));
    std::printf("%s: turned output against the rig oriented at load: GL %.1f dB, CPU %.1f dB (unturned %.1f dB)\n",
                turn.name, gl, cpu, unturned);
    keepPreview(std::string("output_turn_") + turn.name, turned.gl, kWidth, kHeight);
    // One bilinear resampling more of a smooth scene, and 8-bit rounding twice.
    EXPECT_GT(gl, 45.0);
    EXPECT_GT(cpu, 45.0);
    EXPECT_LT(unturned, 30.0) << "the turn changed nothing";
}

INSTANTIATE_TEST_SUITE_P(Turns, OutputRotationTurns,
                         ::testing::Values(Turn{"yaw_pitch_roll", 30, 10, 8}, Turn{"negative_angles", -45, -12, 15},
                                           Turn{"roll_alone", 0, 0, -18}),
                         [](const ::testing::TestParamInfo<Turn> &info) { return std::string(info.param.name); });

// An eighth of a turn in yaw lands every output pixel on a pixel centre of the unturned picture
// W / 8 columns to its left: the turned picture is the stitched one moved, value for value.
TEST_F(OutputRotation, EighthYawMovesThePictureAnEighthRight)
{
    loadAndPaint();
    const Pictures level = stitch();
    eng_setOutputRotation(45, 0, 0);
    const Pictures turned = stitch();
    for (const auto &[name, before, after] :
         {std::tuple{"GL", &level.gl, &turned.gl}, std::tuple{"CPU", &level.cpu, &turned.cpu}}) {
        int worst = 0;
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c)
                for (int ch = 0; ch < 3; ++ch) {
                    const int moved = (c + kWidth / 8) % kWidth;
                    const int a = (*before)[(static_cast<size_t>(r) * kWidth + c) * 4 + ch];
                    const int b = (*after)[(static_cast<size_t>(r) * kWidth + moved) * 4 + ch];
                    worst = std::max(worst, std::abs(a - b));
                }
        // The arctangent's last bits may tip a blend weight off 0: one step of rounding, no more.
        EXPECT_LE(worst, 1) << name;
    }
}

// Setting the turn back to zero, or ignoring a non-finite one, renders the unturned picture bit for bit.
TEST_F(OutputRotation, ZeroTurnLeavesThePictureExactlyAsStitched)
{
    loadAndPaint();
    const Pictures before = stitch();
    eng_setOutputRotation(12, -7, 3);
    const Pictures turned = stitch();
    EXPECT_NE(turned.gl, before.gl);
    eng_setOutputRotation(0, 0, 0);
    eng_setOutputRotation(NAN, 5, 5);
    eng_setOutputRotation(5, INFINITY, 5);
    const Pictures after = stitch();
    EXPECT_EQ(after.gl, before.gl);
    EXPECT_EQ(after.cpu, before.cpu);
}

// The GL and CPU renders agree on a turned picture as closely as on the unturned one.
TEST_F(OutputRotation, BothRendersAgreeOnATurn)
{
    loadAndPaint();
    const Pictures level = stitch();
    eng_setOutputRotation(-20, 25, 40);
    const Pictures turned = stitch();
    const double limit = 80 * M_PI / 180;
    const double unturned = psnr(band(level.gl, limit), band(level.cpu, limit));
    const double agreement = psnr(band(turned.gl, limit), band(turned.cpu, limit));
    std::printf("GL against CPU: unturned %.1f dB, turned %.1f dB\n", unturned, agreement);
    EXPECT_GT(agreement, std::min(unturned - 3.0, 45.0));
}

}  // namespace
}  // namespace orvalis::test
