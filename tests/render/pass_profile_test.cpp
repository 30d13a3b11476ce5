// eng_setProfiling / eng_getPassProfile on real GL: the passes of each rendered frame are counted
// with plausible times, nothing is counted while profiling is off, and switching it off forgets.
#include "render_support.h"

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis::test {
namespace {

struct Figures {
    std::string name;
    double mean = -1, worst = -1;
    int32_t frames = -1;
};

Figures figuresOf(int32_t pass)
{
    Figures f;
    const char *name = nullptr;
    EXPECT_EQ(eng_getPassProfile(pass, &name, &f.mean, &f.worst, &f.frames), 1) << pass;
    f.name = name ? name : "";
    return f;
}

class PassProfile : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        eng_setInOutput(256, 128);
        installRing({{0.0, pi / 2, pi, 3 * pi / 2}, pi});
        for (int i = 0; i < cameraCount; ++i)
            frames.push_back(makeRingFrame(cameras[i], 64, 64, [](double lon, double) { return grey(byteOf(120 + 60 * lon)); }));
        output = makeOutputTexture(256, 128);
    }
    void TearDown() override
    {
        eng_setProfiling(0);
        EngineTest::TearDown();
    }
    void renderFrames(int count)
    {
        for (int k = 0; k < count; ++k)
            render(frames, output.get(), LAYOUT_MONO, 1.0f);
    }
    std::vector<Nv12Frame> frames;
    GlTexture output;
};

TEST_F(PassProfile, CountsEveryProfiledFrameOfEveryPass)
{
    renderFrames(1);  // before profiling: not counted
    eng_setProfiling(1);
    renderFrames(3);
    const Figures remap = figuresOf(1), mipmap = figuresOf(2), projection = figuresOf(3), frame = figuresOf(6);
    EXPECT_EQ(remap.name, "remap");
    EXPECT_EQ(mipmap.name, "mipmap");
    EXPECT_EQ(projection.name, "projection");
    EXPECT_EQ(frame.name, "frame");
    for (const Figures &f : {remap, mipmap, projection, frame}) {
        EXPECT_EQ(f.frames, 3) << f.name;
        EXPECT_GT(f.mean, 0.0) << f.name;
        EXPECT_GE(f.worst, f.mean) << f.name;
    }
    // The passes are stretches of the frame: together no longer than it.
    double passes = 0;
    for (int32_t k = 0; k < 6; ++k)
        passes += figuresOf(k).mean;
    EXPECT_LE(passes, frame.mean * 1.0001);
    EXPECT_GE(passes, frame.mean * 0.9999);
    EXPECT_NO_GL_ERROR("profiled renders");
}

TEST_F(PassProfile, OffForgetsAndOtherPassesAreRefused)
{
    eng_setProfiling(1);
    renderFrames(2);
    eng_setProfiling(0);
    renderFrames(1);
    EXPECT_EQ(figuresOf(1).frames, 0);
    const char *name = "kept";
    double mean = -7;
    for (int32_t pass : {-1, 7, 1000}) {
        EXPECT_EQ(eng_getPassProfile(pass, &name, &mean, nullptr, nullptr), 0) << pass;
        EXPECT_STREQ(name, "kept");
        EXPECT_EQ(mean, -7);
    }
    EXPECT_EQ(eng_getPassProfile(0, nullptr, nullptr, nullptr, nullptr), 1) << "null outputs are skipped";
}

}  // namespace
}  // namespace orvalis::test
