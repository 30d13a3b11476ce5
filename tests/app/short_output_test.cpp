// Output shorter than planned or asked: the run says which camera ended, when and why; it exits
// 3 (finished and kept, but short) when --frames or --duration could not be met; a still picture
// is refused as a camera.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orvalis::test {
namespace {

class ShortOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeCameraVideo(dir_->file("cam.mp4"), 160, 1.0, false), "");
        // A 2 s file with its index first, then cut at 40%: it says 2 s and stops near 0.8 s.
        RunResult made = runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                               "testsrc2=size=160x160:rate=30:duration=2", "-c:v", "libx264", "-preset",
                                               "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                               dir_->file("whole.mp4")});
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_TRUE(truncateCopy(dir_->file("whole.mp4"), dir_->file("cut.mp4"), 0.4));
        made = runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x160", "-frames:v",
                                     "1", "-f", "image2", "-c:v", "png", dir_->file("picture.mp4")});
        ASSERT_EQ(made.status, 0) << made.err;
        writeFile(dir_->file("rig.pto"), twoCameraProject(160));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir *dir_;
};
TempDir *ShortOutputTest::dir_ = nullptr;

struct ShortCase {
    const char *name;
    std::string second;               // camera 1's file (camera 0 is whole.mp4 unless first is set)
    std::vector<std::string> extra;   // options
    int status;
    std::vector<std::string> said;    // all expected in standard error
    long maxFrames;                   // -1: no output expected
    std::string first = "whole.mp4";
};

class ShortCases : public ShortOutputTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortCases, SayWhyAndExitAsPromised)
{
    const ShortCase &c = GetParam();
    const std::string out = dir_->file(std::string(c.name) + ".mp4");
    std::vector<std::string> arguments{"stitch", dir_->file("rig.pto"), dir_->file(c.first), dir_->file(c.second),
                                       "-o", out, "-q", "--size", "128x64"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    RunResult run = runOrvalis(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string &words : c.said)
        EXPECT_NE(run.err.find(words), std::string::npos) << "'" << words << "' not in:\n" << run.err;
    if (c.maxFrames < 0) {
        EXPECT_FALSE(fileExists(out));
        return;
    }
    const long frames = std::atol(probeVideo(out, "nb_read_frames").c_str());
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, c.maxFrames);
}

INSTANTIATE_TEST_SUITE_P(
    App, ShortCases,
    ::testing::Values(
        ShortCase{"CutCamera", "cut.mp4", {}, 0,
                  {"the output is shorter than planned", "camera 1 (" , "cut.mp4) ended at ",
                   "before the 2.00 s its file claims: the file is cut off or damaged"},
                  40},
        ShortCase{"CutCameraWithDuration", "cut.mp4", {"--duration", "1.5"}, 3,
                  {"the output is shorter than asked", "of 45", "cut.mp4) ended at "}, 40},
        ShortCase{"FramesBeyondTheFootage", "cam.mp4", {"--frames", "500"}, 3,
                  {"the output is shorter than asked: 30 frames (1.00 s) of 500", "has only 1.00 s of video"}, 30,
                  "cam.mp4"},
        ShortCase{"DurationWithinTheFootage", "cam.mp4", {"--duration", "0.5"}, 0, {}, 15, "cam.mp4"},
        ShortCase{"StillPictureNamedMp4", "picture.mp4", {"--frames", "5"}, 1,
                  {"picture.mp4: is a still picture (png), not a video"}, -1}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
