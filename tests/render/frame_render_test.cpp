// eng_render on real GL: what each layout draws where, the vertical scale, the wrap at +-pi, the
// remap pass's decoding of the table, and the GL state the call leaves for the encoder.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "render/engine_context.h"
#include "render/frame_render.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvalis::test {
namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> pixels;
    const uint8_t *at(int column, int row) const { return &pixels[(static_cast<size_t>(row) * width + column) * 4]; }
    bool clearedRow(int row) const
    {
        for (int c = 0; c < width; ++c)
            for (int ch = 0; ch < 4; ++ch)
                if (at(c, row)[ch] != 0)
                    return false;
        return true;
    }
    bool filledRow(int row) const
    {
        for (int c = 0; c < width; ++c)
            if (at(c, row)[3] == 0)
                return false;
        return true;
    }
};

// Largest channel difference between a region of a and all of b (same size as the region).
int regionDifference(const Picture &a, int x0, int y0, const Picture &b)
{
    int worst = 0;
    for (int r = 0; r < b.height; ++r)
        for (int c = 0; c < b.width; ++c)
            for (int ch = 0; ch < 4; ++ch)
                worst = std::max(worst, std::abs(int(a.at(x0 + c, y0 + r)[ch]) - int(b.at(c, r)[ch])));
    return worst;
}

// A four-camera ring whose cameras are flat greys of different brightness: the views differ only
// in where their seams sit, so each view has a picture of its own.
class FrameRender : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        installRing({{0.0, pi / 2, pi, 3 * pi / 2}, pi});
        for (int i = 0; i < cameraCount; ++i) {
            const auto y = static_cast<uint8_t>(50 + 50 * i);
            frames.push_back(makeRingFrame(cameras[i], 64, 64, [=](double, double) { return grey(y); }));
        }
    }
    Picture draw(int width, int height, int32_t layout, float verticalScale)
    {
        eng_setInOutput(width, height);
        GlTexture out = makeOutputTexture(width, height, 0xFF00FF00u);
        render(frames, out.get(), layout, verticalScale);
        EXPECT_NO_GL_ERROR("eng_render");
        return {width, height, readPixels(width, height)};
    }
    std::vector<Nv12Frame> frames;
};

TEST_F(FrameRender, ViewsDifferByTheirSeams)
{
    const Picture mono = draw(256, 64, LAYOUT_MONO, 1), one = draw(256, 64, LAYOUT_VIEW1, 1),
                  two = draw(256, 64, LAYOUT_VIEW2, 1);
    EXPECT_GT(regionDifference(mono, 0, 0, one), 10);
    EXPECT_GT(regionDifference(one, 0, 0, two), 10);
    // Each layout of one view fills the whole output: 360 degrees across, pole to pole.
    for (int r = 0; r < 64; ++r) {
        ASSERT_TRUE(mono.filledRow(r)) << "row " << r;
        ASSERT_TRUE(one.filledRow(r)) << "row " << r;
        ASSERT_TRUE(two.filledRow(r)) << "row " << r;
    }
}

TEST_F(FrameRender, SideBySideHoldsViewOneThenViewTwo)
{
    const Picture both = draw(512, 64, LAYOUT_SIDE_BY_SIDE, 1);
    const Picture one = draw(256, 64, LAYOUT_VIEW1, 1), two = draw(256, 64, LAYOUT_VIEW2, 1);
    EXPECT_EQ(regionDifference(both, 0, 0, one), 0);
    EXPECT_EQ(regionDifference(both, 256, 0, two), 0);
}

TEST_F(FrameRender, TopBottomHoldsViewOneThenViewTwoAndMirrorsAtMinusOne)
{
    const Picture both = draw(256, 128, LAYOUT_TOP_BOTTOM, 1);
    const Picture one = draw(256, 64, LAYOUT_VIEW1, 1), two = draw(256, 64, LAYOUT_VIEW2, 1);
    EXPECT_EQ(regionDifference(both, 0, 0, one), 0);
    EXPECT_EQ(regionDifference(both, 0, 64, two), 0);

    // At -1 the whole output is the row mirror: view 2 first, each view upside down.
    const Picture mirrored = draw(256, 128, LAYOUT_TOP_BOTTOM, -1);
    int worst = 0;
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 256; ++c)
            for (int ch = 0; ch < 4; ++ch)
                worst = std::max(worst, std::abs(int(mirrored.at(c, r)[ch]) - int(both.at(c, 127 - r)[ch])));
    EXPECT_EQ(worst, 0);
}

TEST_F(FrameRender, TopBottomWithOddHeightLeavesTheLastRowCleared)
{
    const Picture out = draw(128, 65, LAYOUT_TOP_BOTTOM, 1);
    EXPECT_TRUE(out.filledRow(0));
    EXPECT_TRUE(out.filledRow(63));
    EXPECT_TRUE(out.clearedRow(64));
}

TEST_F(FrameRender, HalfVerticalScaleFillsTheMiddleHalfOnly)
{
    const Picture out = draw(256, 128, LAYOUT_MONO, 0.5f);
    for (int r = 0; r < 128; ++r) {
        const bool middle = r >= 32 && r < 96;
        EXPECT_EQ(out.filledRow(r), middle) << "row " << r;
        EXPECT_EQ(out.clearedRow(r), !middle) << "row " << r;
    }
}

TEST_F(FrameRender, UnknownLayoutLeavesTheOutputClearedButRendersTheIntermediate)
{
    const Picture out = draw(128, 64, 7, 1);
    for (int r = 0; r < 64; ++r)
        ASSERT_TRUE(out.clearedRow(r)) << "row " << r;
    // The last camera (luma 200) went through its remap pass all the same.
    const std::vector<uint8_t> texels = readTexture2048(engineContext().intermediateTexture);
    EXPECT_NEAR(texels[(1024 * 2048 + 1024) * 4], 255 * greyLevel(200), 1.0);
    EXPECT_EQ(texels[(1024 * 2048 + 1024) * 4 + 3], 255);
}

TEST_F(FrameRender, OutputSizeAndFramebufferAreLeftForTheEncoder)
{
    eng_setInOutput(1920, 960);
    GlTexture out = makeOutputTexture(1920, 960);
    render(frames, out.get(), LAYOUT_MONO, 1);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1920);
    EXPECT_EQ(viewport[3], 960);
    GLint bound = 0, attached = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), engineContext().framebuffer);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
    EXPECT_EQ(static_cast<GLuint>(attached), out.get());
}

TEST_F(FrameRender, SizeSetBeforeInitHoldsAfterIt)
{
    eng_clean();
    eng_setInOutput(640, 320);
    eng_init();
    installRing({{0.0}, 2 * pi});
    const Nv12Frame frame = makeFrame(16, 16, [](double, double) { return grey(120); });
    GlTexture out = makeOutputTexture(640, 320);
    const uint32_t textures[3] = {frame.luma.get(), frame.chroma.get(), out.get()};
    eng_render(textures, LAYOUT_MONO, 1);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 320);
}

using EmptyRig = EngineTest;

TEST_F(EmptyRig, RenderOnlyClears)
{
    ASSERT_EQ(cameraCount, 0);
    eng_setInOutput(64, 32);
    GlTexture out = makeOutputTexture(64, 32, 0xFF00FF00u);
    const uint32_t textures[1] = {out.get()};
    eng_render(textures, LAYOUT_MONO, 1);
    EXPECT_NO_GL_ERROR("eng_render without cameras");
    const std::vector<uint8_t> pixels = readPixels(64, 32);
    for (uint8_t p : pixels)
        ASSERT_EQ(p, 0);
}

// Three cameras 120 degrees apart, camera 0 at yaw pi: its solo stretch (own -30..+30 degrees)
// crosses the +-pi edge and must show at both edges of the panorama, at full weight.
TEST_F(EmptyRig, StripCrossingPiAppearsAtBothEdges)
{
    installRing({{pi, pi - 2 * pi / 3, pi + 2 * pi / 3}, pi});
    std::vector<Nv12Frame> frames;
    for (int i = 0; i < 3; ++i) {
        const auto y = static_cast<uint8_t>(i == 0 ? 200 : 60);
        frames.push_back(makeRingFrame(cameras[i], 64, 64, [=](double, double) { return grey(y); }));
    }
    const int W = 360, H = 32;
    eng_setInOutput(W, H);
    GlTexture out = makeOutputTexture(W, H);
    render(frames, out.get(), LAYOUT_MONO, 1);
    const std::vector<uint8_t> pixels = readPixels(W, H);
    const double expected = 255 * greyLevel(200);
    for (int c : {0, 1, 10, 20, W - 21, W - 11, W - 2, W - 1})  // within 25 degrees of the edge
        EXPECT_NEAR(pixels[(16 * W + c) * 4], expected, 1.0) << "column " << c;
}

// A strip centred at output longitude 3.5 with half-width 0.1 lies beyond +pi; the wrap rule
// draws it a full turn away as well, at 3.5 - 2 pi, which is inside.
TEST_F(EmptyRig, StripBeyondPiIsDrawnOneTurnAway)
{
    installRing({{3.5}, 2 * pi});
    Camera &c = cameras[0];
    for (int k = 0; k < kViewCount; ++k) {
        c.prevSoloEnd[k] = c.prevSeam[k] = c.soloStart[k] = -0.1;
        c.soloEnd[k] = c.nextSeam[k] = c.nextSoloStart[k] = 0.1;
    }
    std::vector<Nv12Frame> frames;
    frames.push_back(makeFrame(64, 64, [](double, double) { return grey(180); }));
    const int W = 720, H = 16;
    eng_setInOutput(W, H);
    GlTexture out = makeOutputTexture(W, H);
    render(frames, out.get(), LAYOUT_MONO, 1);
    const std::vector<uint8_t> pixels = readPixels(W, H);
    for (int col = 0; col < W; ++col) {
        const double lon = outputLongitude(col, W);
        const bool inside = std::fabs(lon - (3.5 - 2 * pi)) < 0.1;
        const bool edge = std::fabs(std::fabs(lon - (3.5 - 2 * pi)) - 0.1) < 2 * pi / W;
        if (!edge) {
            EXPECT_EQ(pixels[(8 * W + col) * 4 + 3] != 0, inside) << "column " << col << ", longitude " << lon;
        }
    }
}

// The remap pass reads the table's bytes as (alpha, blue) for s and (green, red) for t, high byte
// first: all bytes 255 sample the frame's last texel, all 0 its first.
TEST_F(EmptyRig, RemapTexelBytesAddressTheFrame)
{
    installRing({{0.0}, 2 * pi});
    // Four texels of distinct luma: (0, 0) = 40, (1, 0) = 90, (0, 1) = 140, (1, 1) = 220.
    const Nv12Frame frame = makeFrame(2, 2, [](double x, double y) {
        return grey(static_cast<uint8_t>(x < 0.5 ? (y < 0.5 ? 40 : 140) : (y < 0.5 ? 90 : 220)));
    });
    struct Case {
        uint8_t byte;
        uint8_t luma;
    };
    for (const Case &test : {Case{255, 220}, Case{0, 40}}) {
        const uint8_t texel[4] = {test.byte, test.byte, test.byte, test.byte};
        glBindTexture(GL_TEXTURE_2D, cameras[0].remapTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        GlTexture out = makeOutputTexture(16, 16);
        eng_setInOutput(16, 16);
        const uint32_t textures[3] = {frame.luma.get(), frame.chroma.get(), out.get()};
        eng_render(textures, 7, 1);
        const std::vector<uint8_t> texels = readTexture2048(engineContext().intermediateTexture);
        EXPECT_NEAR(texels[(777 * 2048 + 333) * 4], 255 * greyLevel(test.luma), 1.0) << "remap bytes " << int(test.byte);
    }
}

// No texture array means no output texture: the call returns without touching the host's state.
TEST_F(EmptyRig, NullTextureArrayTouchesNothing)
{
    installRing({{0.0}, 2 * pi});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    eng_render(nullptr, LAYOUT_MONO, 1);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_NO_GL_ERROR("eng_render without a texture array");
}

TEST(EngineWithoutInit, RenderTouchesNothing)
{
    const uint32_t textures[1] = {0};
    eng_render(textures, LAYOUT_MONO, 1);  // no programs, no framebuffer: returns at once
    EXPECT_EQ(cameraCount, 0);
}

}  // namespace
}  // namespace orvalis::test
