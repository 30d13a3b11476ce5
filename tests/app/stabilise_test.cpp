// --stabilise end to end: the analysis pass runs and says so, a steady rig's picture is left as
// it was, the camera's own record is asked for by name, and wrong words or a farm plan are refused.

#include "farm_helpers.h"

#include <gtest/gtest.h>

namespace orvalis::test {
namespace {

constexpr int kWidth = 256, kHeight = 128;

class StabiliseTest : public RigFolderTest {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeTwoCameraRig(*dir_, 160, 0.5), "");
    }
    static RunResult stitch(const std::string &output, const std::vector<std::string> &extra, bool quiet = true,
                            const std::string &size = std::to_string(kWidth) + "x" + std::to_string(kHeight))
    {
        std::vector<std::string> arguments{"stitch"};
        for (const auto &word : cameras())
            arguments.push_back(word);
        arguments.insert(arguments.end(), {"-o", output, "-y", "-s", size,
                                           "-n", "8", "--offsets", "0,0", "-a", "none"});
        if (quiet)
            arguments.push_back("-q");
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runOrvalis(arguments);
    }
};

// The rig stands still, so lock and smooth find next to no turn and the stitch (to NV12, without
// coding noise) stays close to the plain one. The scene itself moves a little, which lock holds
// against as far as it reads as a turn: a resampling at a fraction of a pixel remains. Lock's
// first frame is the plain one.
TEST_F(StabiliseTest, ASteadyRigKeepsItsPicture)
{
    RunResult plain = stitch(file("plain.avi"), {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto plainFrames = decodeLuma(file("plain.avi"), kWidth, kHeight);
    for (const char *mode : {"lock", "smooth"}) {
        SCOPED_TRACE(mode);
        RunResult steady = stitch(file("steady.avi"), {"--stabilise", mode, "--smooth", "0.2"}, false);
        ASSERT_EQ(steady.status, 0) << steady.err;
        EXPECT_NE(steady.err.find("the rig's rotation from the footage (8 of 8 frames measured)"), std::string::npos)
            << steady.err;
        const auto steadyFrames = decodeLuma(file("steady.avi"), kWidth, kHeight);
        ASSERT_EQ(steadyFrames.size(), plainFrames.size());
        for (size_t k = 0; k < plainFrames.size(); ++k)
            EXPECT_GT(psnr(steadyFrames[k], plainFrames[k]), 35.0) << "frame " << k;
        if (std::string(mode) == "lock") {
            EXPECT_GT(psnr(steadyFrames[0], plainFrames[0]), 90.0);
        }
    }
}

TEST_F(StabiliseTest, RefusesWhatItCannotDo)
{
    struct Case {
        std::vector<std::string> options;
        const char *message;
    };
    for (const Case &c : {Case{{"--stabilise", "wobble"}, "--stabilise wants none, lock or smooth; got 'wobble'"},
                          Case{{"--stabilise", "smooth", "--smooth", "0"}, "--smooth wants a time in seconds"},
                          Case{{"--stabilise", "lock", "--orientation-source", "gyro"},
                               "--orientation-source wants footage or metadata; got 'gyro'"},
                          Case{{"--stabilise", "lock", "--orientation-source", "metadata"},
                               "cam0.mp4 records no orientation (no GPMF CORI); use --orientation-source footage"}}) {
        SCOPED_TRACE(c.message);
        RunResult r = stitch(file("refused.avi"), c.options);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::vector<std::string> plan{"farm", "plan"};
    for (const auto &word : cameras())
        plan.push_back(word);
    plan.insert(plan.end(), {"-o", file("farm.mp4"), "--segments", "2", "--stabilise", "lock", "--orientation-source",
                             "metadata"});
    RunResult r = runOrvalis(plan);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("farm plan takes --stabilise turns from the footage only"), std::string::npos) << r.err;
}

// At the analysis pass's size or above, the turns are measured on the run's own stitch, frame by
// frame (smooth holding the frames it looks ahead): one decode, every frame written in order, and
// the same steady picture.
TEST_F(StabiliseTest, ALargeStitchIsMeasuredAsTheRunStitches)
{
    const std::vector<std::string> large{"--render", "cpu"};
    RunResult plain = stitch(file("plain-large.avi"), large, true, "1024x512");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto plainFrames = decodeLuma(file("plain-large.avi"), 1024, 512);
    for (const char *mode : {"lock", "smooth"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> steadied = large;
        steadied.insert(steadied.end(), {"--stabilise", mode, "--smooth", "0.2"});
        RunResult steady = stitch(file("steady-large.avi"), steadied, false, "1024x512");
        ASSERT_EQ(steady.status, 0) << steady.err;
        EXPECT_NE(steady.err.find("the rig's rotation from the footage (8 of 8 frames measured, as they were stitched"),
                  std::string::npos)
            << steady.err;
        const auto steadyFrames = decodeLuma(file("steady-large.avi"), 1024, 512);
        ASSERT_EQ(steadyFrames.size(), plainFrames.size());
        if (std::string(mode) == "lock") {
            EXPECT_GT(psnr(steadyFrames[0], plainFrames[0]), 90.0);
        }
        for (size_t k = 0; k < plainFrames.size(); ++k)
            EXPECT_GT(psnr(steadyFrames[k], plainFrames[k]), 35.0) << "frame " << k;
    }
}

// The plan carries the whole stitch's turns: the joined segments are the single run, frame for frame.
TEST_F(StabiliseTest, FarmSegmentsTurnAsTheSingleRun)
{
    const std::vector<std::string> options{"-s", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-n", "8",
                                           "--offsets", "0,0", "-a", "none", "--stabilise", "smooth",
                                           "--smooth", "0.2"};
    RunResult single = stitch(file("single.avi"), {"--stabilise", "smooth", "--smooth", "0.2"});
    ASSERT_EQ(single.status, 0) << single.err;
    FarmRun farm = runFarmLocally(cameras(), file("joined.avi"), file("turns.plan.json"), 2, options);
    ASSERT_EQ(farm.error, "");
    EXPECT_EQ(frameDigests(file("joined.avi")), frameDigests(file("single.avi")));
}

}  // namespace
}  // namespace orvalis::test
