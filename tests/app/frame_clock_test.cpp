// Frames by time on real files: cameras of other rates, fixed or variable, show the frame whose
// time span holds each output frame's moment, read back from the decoder's luma texture.

#include "stitch/frame_clock.h"
#include "gl_test.h"
#include "media_files.h"

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

constexpr int width = 128, height = 96;

void writeFileText(const std::string &path, const std::string &text)
{
    std::ofstream out(path);
    out << text;
}

int textureFrameNumber(GLuint luma) { return test::textureFrameNumber(luma, width, height); }

struct RateCase {
    const char *name;
    const char *rate;         // of the numbered source
    int frames;
    // Appended to the source's filter graph, which ends in a quote: filters that set the frames'
    // times and the output options they need ("" keeps the rate).
    const char *timing;
    double (*timeOf)(int n);  // the time of source frame n in the file
};

double at30(int n) { return n / 30.0; }
double at2997(int n) { return n * 1001.0 / 30000; }
double at60(int n) { return n / 60.0; }
double at24(int n) { return n / 24.0; }
// Half a second at 30 fps, then 15 fps, then 60 fps: a phone that changes its rate with the light.
double variable(int n) { return n < 15 ? n / 30.0 : n < 30 ? 0.5 + (n - 15) / 15.0 : 1.5 + (n - 30) / 60.0; }

const RateCase rateCases[] = {
    {"Same30", "30", 60, "", at30},
    {"Ntsc2997", "30000/1001", 60, "", at2997},
    {"Fast60", "60", 120, "", at60},
    {"Slow24", "24", 48, "", at24},
    {"Variable", "30", 60,
     ",settb=1/600,setpts='if(lt(N,15),N*20,if(lt(N,30),300+(N-15)*40,900+(N-30)*10))'\" -fps_mode passthrough "
     "-video_track_timescale 600",
     variable},
};

class FrameClockTest : public GlTest, public ::testing::WithParamInterface<RateCase> {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_GE(startDecoder(), 0);
    }
    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        deleteDecoders();
        ::testing::internal::GetCapturedStdout();
        closeDecoder();
    }
    TempDir dir_;
};

TEST_P(FrameClockTest, EveryOutputFrameShowsTheFrameOfItsMoment)
{
    const RateCase &c = GetParam();
    std::string path = dir_.file("camera.mp4");
    std::string input = numberedVideoInput(width, height, c.rate, c.frames);
    if (*c.timing)
        input = input.substr(0, input.size() - 1) + c.timing;
    ASSERT_TRUE(makeVideo(path, input + " -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p"));
    initDecoders(1);
    std::u16string wide = widePath(path);
    initDecoder(wide.c_str(), 0);
    ASSERT_GT(getVideoWidth(0), 0);
    // getFrameAt(0) loads the frame after the first, as the stitch's own alignment knows: start there.
    uint32_t chroma = 0;
    uint32_t luma = getFrameAt(0, 0.0f, &chroma);
    ASSERT_NE(luma, 0u);
    ASSERT_EQ(textureFrameNumber(luma), 1);
    ASSERT_NEAR(getCurrTime(0), c.timeOf(1), 1e-3);
    app::CameraClock clock(0, getCurrTime(0), luma, chroma);

    const double last = c.timeOf(c.frames - 1);
    int checked = 0;
    for (int k = 1; c.timeOf(1) + k / 30.0 < last; ++k) {
        double moment = c.timeOf(1) + k / 30.0;
        ASSERT_TRUE(clock.showAt(k / 30.0)) << "output frame " << k;
        int expected = 0;
        while (expected + 1 < c.frames && c.timeOf(expected + 1) <= moment + 1e-6)
            ++expected;
        ASSERT_EQ(textureFrameNumber(clock.luma()), expected) << "output frame " << k << " at " << moment << " s";
        EXPECT_NEAR(clock.frameTime(), c.timeOf(expected), 2e-3) << "output frame " << k;
        ++checked;
    }
    EXPECT_GE(checked, 45);
    // Past the last frame's span the camera has ended.
    EXPECT_FALSE(clock.showAt(last + 1.0));
}

INSTANTIATE_TEST_SUITE_P(App, FrameClockTest, ::testing::ValuesIn(rateCases),
                         [](const ::testing::TestParamInfo<RateCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test

namespace orvalis::test {
namespace {

class ChapterJoin : public FrameClockTest {};

// Two chapter files in a concat list, as the stitch plays a split recording: every frame once,
// in order, at its own time, across the join.
TEST_F(ChapterJoin, NoGapAndNoFrameTwice)
{
    std::string source = numberedVideoInput(width, height, "30", 60);
    for (int chapter = 0; chapter < 2; ++chapter) {
        std::string trim = ",trim=start_frame=" + std::to_string(chapter * 30) + ":end_frame=" +
                           std::to_string(chapter * 30 + 30) + ",setpts=PTS-STARTPTS\"";
        ASSERT_TRUE(makeVideo(dir_.file("part" + std::to_string(chapter) + ".mp4"),
                              source.substr(0, source.size() - 1) + trim + " -c:v libx264 -g 12 -bf 2"));
    }
    writeFileText(dir_.file("list.ffconcat"), "ffconcat version 1.0\nfile '" + dir_.file("part0.mp4") +
                                                  "'\nduration 1.0\nfile '" + dir_.file("part1.mp4") +
                                                  "'\nduration 1.0\n");
    initDecoders(1);
    std::u16string wide = widePath(dir_.file("list.ffconcat"));
    initDecoder(wide.c_str(), 0);
    ASSERT_EQ(getVideoWidth(0), width);
    EXPECT_NEAR(getVideoDuration(0), 2.0f, 0.05f);
    uint32_t chroma = 0;
    uint32_t luma = getFrameAt(0, -1.0f, &chroma);
    ASSERT_NE(luma, 0u);
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(textureFrameNumber(luma), frame);
        EXPECT_NEAR(getCurrTime(0), frame / 30.0, 1e-3);
        luma = getNextFrame(0, &chroma, false);
        ASSERT_NE(luma, 0u);
    }
    EXPECT_LT(getCurrTime(0), 0.0f);  // the read after the last frame meets the end
}

}  // namespace
}  // namespace orvalis::test
