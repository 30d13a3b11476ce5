// The blend bands on real GL: two cameras meeting in a band must add up to the picture they
// both see, and a brightness difference between them must fade over without a step. The rig is
// four crop cameras 90 degrees apart with 180-degree spans, so every output pixel lies in a band
// and the cameras' texel grids line up exactly.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "render/band_weight.h"
#include "render/engine_context.h"
#include "render/frame_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvalis::test {
namespace {

// RGB bytes the remap pass makes of a YUV triple (BT.601, limited range).
std::array<double, 3> rgbOf(Yuv p)
{
    const double y = 1.164 * (p.y / 255.0 - 16.0 / 255.0);
    const double u = p.u / 255.0 - 128.0 / 255.0, v = p.v / 255.0 - 128.0 / 255.0;
    const double rgb[3] = {y + 1.596 * v, y - 0.813 * v - 0.391 * u, y + 2.018 * u};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[i] = std::clamp(rgb[i], 0.0, 1.0) * 255.0;
    return out;
}

const RingDescription kRing = {{0.0, pi / 2, pi, 3 * pi / 2}, pi};

struct Output {
    int width, height;
    std::vector<uint8_t> pixels;
    double at(int column, int row, int channel) const
    {
        return pixels[(static_cast<size_t>(row) * width + column) * 4 + channel];
    }
};

Output stitch(const std::vector<std::function<Yuv(double, double)>> &scenes, int width, int height, int32_t layout,
              float verticalScale, int frameWidth = 2048, int frameHeight = 512, bool nearest = false)
{
    eng_setInOutput(width, height);
    std::vector<Nv12Frame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(makeRingFrame(cameras[i], frameWidth, frameHeight, scenes[i % scenes.size()], nearest));
    GlTexture out = makeOutputTexture(width, height, 0xFF00FF00u);
    render(frames, out.get(), layout, verticalScale);
    return {width, height, readPixels(width, height)};
}

class BandBlend : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        installRing(kRing);
    }
};

struct ViewCase {
    const char *name;
    int32_t layout;
};

class FlatColour : public BandBlend, public ::testing::WithParamInterface<ViewCase> {};

// Flat frames have no detail at any mipmap level, so every band must give back the colour itself.
TEST_P(FlatColour, IsExactAtEveryOutputPixel)
{
    const Yuv colour = {170, 90, 160};
    const Output out = stitch({[&](double, double) { return colour; }}, 1024, 256, GetParam().layout, 1.0f);
    const auto expected = rgbOf(colour);
    double worst = 0;
    for (int r = 0; r < out.height; ++r)
        for (int c = 0; c < out.width; ++c)
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::fabs(out.at(c, r, ch) - expected[ch]));
    RecordProperty("worst_error_levels", std::to_string(worst));
    std::printf("flat colour, %s: worst error %.2f levels\n", GetParam().name, worst);
    EXPECT_LE(worst, 1.0) << "levels of 255";
}

INSTANTIATE_TEST_SUITE_P(Views, FlatColour,
                         ::testing::Values(ViewCase{"mono", LAYOUT_MONO}, ViewCase{"view1", LAYOUT_VIEW1},
                                           ViewCase{"view2", LAYOUT_VIEW2}),
                         [](const auto &info) { return std::string(info.param.name); });

// What camera i alone shows over its whole span: its remap pass, then the solo program over
// -lonSpan/2..+lonSpan/2 without blending. Pixels outside the span stay cleared.
Output aloneView(int i, const Nv12Frame &frame, int width, int height, float verticalScale = 1.0f)
{
    const Camera &camera = cameras[i];
    GlTexture out = makeOutputTexture(width, height, 0);
    renderCamera(camera, out.get(), frame.luma.get(), frame.chroma.get(), 7, verticalScale);  // remap pass only
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.get(), 0);
    glDisable(GL_BLEND);
    glViewport(0, 0, width, height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, engineContext().intermediateTexture);
    drawSolo(camera, -camera.lonSpan / 2, camera.lonSpan / 2, verticalScale);
    glEnable(GL_BLEND);
    return {width, height, readPixels(width, height)};
}

// A slowly varying scene seen by both cameras of a band comes out as either camera alone shows
// it: the blend adds nothing of its own. (Against the scene itself the output is off by up to
// about two levels anywhere, band or not: the frames hold whole luma steps and the intermediate
// and its mipmaps are 8-bit.)
TEST_F(BandBlend, GradientComesOutAsEachCameraAloneShowsIt)
{
    auto scene = [](double lon, double lat) {
        return grey(static_cast<uint8_t>(std::lround(120 + 70 * std::sin(lon) + 30 * std::sin(lat))));
    };
    const int W = 1024, H = 256;
    eng_setInOutput(W, H);
    std::vector<Nv12Frame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(makeRingFrame(cameras[i], 2048, 512, scene));
    GlTexture target = makeOutputTexture(W, H);
    render(frames, target.get(), LAYOUT_MONO, 1.0f);
    const Output out{W, H, readPixels(W, H)};
    std::vector<Output> alone;
    for (int i = 0; i < cameraCount; ++i)
        alone.push_back(aloneView(i, frames[i], W, H));

    double worst = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            // Longitudes k * 90 .. (k + 1) * 90 degrees lie in the band of cameras k and k + 1.
            const double lon = outputLongitude(c, W);
            const int k = static_cast<int>(std::floor((lon < 0 ? lon + 2 * pi : lon) / (pi / 2))) % 4;
            const double a = alone[k].at(c, r, 0), b = alone[(k + 1) % 4].at(c, r, 0);
            const double v = out.at(c, r, 0);
            worst = std::max(worst, std::max(std::min(a, b) - v, v - std::max(a, b)));
        }
    RecordProperty("worst_levels_outside_the_two_cameras", std::to_string(worst));
    std::printf("gradient: worst %.2f levels outside what the two cameras show alone\n", worst);
    EXPECT_LE(worst, 1.0) << "levels of 255 (each camera's share is rounded to 8 bits before the blend adds it)";
}

// Camera 1 (yaw 90 degrees) sees everything 20% darker. Across the band it shares with camera 0
// (longitudes 0..90 degrees in the mono view) the output must fade over without a step.
TEST_F(BandBlend, DarkerCameraFadesOverWithoutStep)
{
    const uint8_t bright = 200;
    const auto darker = static_cast<uint8_t>(std::lround(16 + 0.8 * (bright - 16)));
    const int W = 4096, H = 64;
    const Output out = stitch({[&](double, double) { return grey(bright); }, [&](double, double) { return grey(darker); }},
                              W, H, LAYOUT_MONO, 1.0f);
    const int row = H / 2, first = W / 2, last = W / 2 + W / 4 - 1;  // longitudes 0 .. 90 degrees
    EXPECT_NEAR(out.at(first, row, 0), rgbOf(grey(bright))[0], 1.0);
    EXPECT_NEAR(out.at(last, row, 0), rgbOf(grey(darker))[0], 1.0);
    const double meanSlope = (out.at(last, row, 0) - out.at(first, row, 0)) / (last - first);
    double worstJump = 0;
    for (int c = first; c < last; ++c)
        worstJump = std::max(worstJump, std::fabs(out.at(c + 1, row, 0) - out.at(c, row, 0)));
    const double excess = worstJump - std::fabs(meanSlope);
    RecordProperty("worst_jump_levels", std::to_string(worstJump));
    RecordProperty("mean_slope_levels", std::to_string(meanSlope));
    std::printf("darker: worst jump %.2f, mean slope %.4f levels per column\n", worstJump, meanSlope);
    EXPECT_LE(excess, 2.0) << "levels of 255";
}

// Fine high-contrast detail seen identically by both cameras: the pair of shares adds up to the
// picture at every pixel, with nothing lost to the 8-bit target (a share that went negative or
// past its own colour would be clamped before the blend adds the neighbour's). Output and
// intermediate texels coincide here (4096 columns for 360 degrees, vertical scale 4 over +-45
// degrees), so no filtering blurs the detail and the picture is known exactly.
TEST_F(BandBlend, IdenticalFineDetailSurvivesTheEightBitClamp)
{
    releaseRig();
    RingDescription ring = kRing;
    ring.latMin = -pi / 4;
    ring.latMax = pi / 4;
    installRing(ring);
    const double cell = 8 * pi / 4096;  // 8 output pixels
    auto checker = [&](double lon, double lat) {
        const long a = static_cast<long>(std::floor(lon / cell)), b = static_cast<long>(std::floor(lat / cell));
        return grey(((a + b) & 1) ? 40 : 220);
    };
    const int W = 4096, H = 1024;
    const Output out = stitch({checker}, W, H, LAYOUT_MONO, 4.0f, 2048, 2048, true);
    double worst = 0;
    long wrong = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const double lat = (pi / 2 - (r + 0.5) * pi / H) / 4;
            const double error = std::fabs(out.at(c, r, 0) - rgbOf(checker(outputLongitude(c, W), lat))[0]);
            worst = std::max(worst, error);
            wrong += error > 1.0;
        }
    RecordProperty("worst_error_levels", std::to_string(worst));
    std::printf("checker: worst error %.2f levels, %ld pixels off by more than 1\n", worst, wrong);
    EXPECT_LE(worst, 1.0) << wrong << " pixels off by more than one level";
}

// Parallax: camera 1 sees the fine detail 4 pixels further on than camera 0. Both renders blend
// with the same plain crossfade (band_weight.h), so every pixel of the band is the two cameras'
// pictures mixed by ramp 0, the rule the CPU stitch's map uses: no clamp, no level terms of their
// own. Both copies show over most of the band (about 42% of its pixels look like neither camera,
// of at most 50% where the two differ); the flow seams are what align such detail.
TEST_F(BandBlend, ShiftedDetailMixesAlongTheRamp)
{
    releaseRig();
    RingDescription ring = kRing;
    ring.latMin = -pi / 4;
    ring.latMax = pi / 4;
    installRing(ring);
    const double cell = 8 * pi / 4096, shift = 4 * pi / 4096;
    auto checkerAt = [&](double offset) {
        return [=](double lon, double lat) {
            const long a = static_cast<long>(std::floor((lon - offset) / cell));
            const long b = static_cast<long>(std::floor(lat / cell));
            return grey(((a + b) & 1) ? 40 : 220);
        };
    };
    const int W = 4096, H = 1024;
    eng_setInOutput(W, H);
    std::vector<Nv12Frame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(makeRingFrame(cameras[i], 2048, 2048, checkerAt(i == 1 ? shift : 0.0), true));
    GlTexture target = makeOutputTexture(W, H);
    render(frames, target.get(), LAYOUT_MONO, 4.0f);
    const Output out{W, H, readPixels(W, H)};
    const Output a = aloneView(0, frames[0], W, H, 4.0f), b = aloneView(1, frames[1], W, H, 4.0f);

    long ghosts = 0, total = 0;
    double worst = 0;
    for (int c = W / 2; c < W / 2 + W / 4; ++c) {  // the band of cameras 0 and 1: 0 .. 90 degrees
        const double lon = outputLongitude(c, W);
        const double w0 = viewWeight(cameras[0], 0, std::remainder(lon - cameras[0].yaw, 2 * pi));
        const double w1 = viewWeight(cameras[1], 0, std::remainder(lon - cameras[1].yaw, 2 * pi));
        ASSERT_NEAR(w0 + w1, 1.0, 1e-9) << "column " << c;
        for (int r = 0; r < H; ++r) {
            const double v = out.at(c, r, 0);
            worst = std::max(worst, std::fabs(v - (w0 * a.at(c, r, 0) + w1 * b.at(c, r, 0))));
            ghosts += std::fabs(v - a.at(c, r, 0)) > 16 && std::fabs(v - b.at(c, r, 0)) > 16;
            ++total;
        }
    }
    const double fraction = static_cast<double>(ghosts) / total;
    RecordProperty("ghost_fraction_of_band", std::to_string(fraction));
    RecordProperty("worst_levels_off_the_ramp", std::to_string(worst));
    std::printf("shifted detail: worst %.2f levels off the ramp's mix; %.1f%% of the band shows both copies\n", worst,
                100 * fraction);
    // Each camera's share is rounded to 8 bits before the blend adds it, the alone views too.
    EXPECT_LE(worst, 1.5) << "levels of 255";
}

}  // namespace
}  // namespace orvalis::test
