// `orvalis stitch` on footage as real cameras write it: other and variable frame rates.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis::test {
namespace {

// A 2 s camera of size x size at a frame rate, or with a variable rate when timing is given (a
// filter appended to the source), with a tone.
std::string makeTimedCamera(const std::string &path, int size, const std::string &rate, const std::string &timing)
{
    std::string source = "testsrc2=size=" + std::to_string(size) + "x" + std::to_string(size) + ":rate=" + rate +
                         ":duration=2" + timing;
    std::vector<std::string> arguments{"-v", "error", "-y", "-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=48000:duration=2"};
    if (!timing.empty())
        arguments.insert(arguments.end(), {"-fps_mode", "passthrough", "-video_track_timescale", "600"});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p",
                                       "-c:a", "aac", "-shortest", path});
    RunResult made = runProgram("ffmpeg", arguments);
    return made.status == 0 ? "" : "ffmpeg failed: " + made.err;
}

class FootageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeTimedCamera(file("cam0.mp4"), 192, "30", ""), "");
        ASSERT_EQ(makeTimedCamera(file("ntsc.mp4"), 192, "30000/1001", ""), "");
        // 0.5 s at 30 fps, 1 s at 15 fps, then 60 fps: 60 frames over 2 s.
        ASSERT_EQ(makeTimedCamera(file("phone.mp4"), 192, "30",
                                  ",settb=1/600,setpts='if(lt(N,15),N*20,if(lt(N,30),300+(N-15)*40,900+(N-30)*10))'"),
                  "");
        writeFile(file("rig.pto"), twoCameraProject(192));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static TempDir *dir_;
};
TempDir *FootageTest::dir_ = nullptr;

struct RateCase {
    const char *name;
    const char *camera1;
    const char *note;  // words of the note on camera 1
};

class OtherRates : public FootageTest, public ::testing::WithParamInterface<RateCase> {};

// Counted frame for frame, the 15 fps stretch of the phone would have ended the output after
// 60 - 15 = 45 frames' worth of time (1.5 s); by time the output lasts the whole 2 s.
TEST_P(OtherRates, OutputFollowsTheTimeAndSaysWhatIsDone)
{
    std::string output = file(std::string("out-") + GetParam().name + ".mp4");
    RunResult run = runOrvalis({"stitch", file("rig.pto"), file("cam0.mp4"), file(GetParam().camera1), "-o", output,
                                "-s", "128x64", "-y"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(GetParam().note), std::string::npos) << run.err;
    EXPECT_EQ(probeVideo(output, "r_frame_rate"), "30/1");
    int frames = std::stoi(probeVideo(output, "nb_read_frames"));
    EXPECT_GE(frames, 58);
    EXPECT_LE(frames, 60);
}

INSTANTIATE_TEST_SUITE_P(App, OtherRates,
                         ::testing::Values(RateCase{"ntsc", "ntsc.mp4", "runs at 29.970 fps and the output at 30.000 fps"},
                                           RateCase{"phone", "phone.mp4", "has a variable frame rate"}),
                         [](const ::testing::TestParamInfo<RateCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
