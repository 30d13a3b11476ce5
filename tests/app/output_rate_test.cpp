// `orvalis stitch --rate`: the output's frame rate chosen by the user. Each output frame at time
// k / rate shows the camera frame of that moment, so a 30 fps camera at 15 fps shows every second
// frame and at 60 fps each frame twice. Outputs are uncompressed NV12, so that a frame of one run
// equals the frame of another run that shows the same camera frame byte for byte.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

constexpr int outWidth = 128, outHeight = 64;

// The output's luma planes, one string per frame, as FFmpeg decodes them.
std::vector<std::string> lumaFrames(const std::string &video, const std::string &raw)
{
    RunResult decoded = runProgram("ffmpeg", {"-v", "error", "-y", "-i", video, "-f", "rawvideo", "-pix_fmt", "gray", raw});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    std::ifstream in(raw, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = static_cast<size_t>(outWidth) * outHeight;
    std::vector<std::string> frames;
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        frames.push_back(bytes.substr(at, size));
    return frames;
}

// Which frame of the reference run looks most like this one, and how far it is from it.
int nearest(const std::vector<std::string> &reference, const std::string &frame, long *distance)
{
    int best = -1;
    *distance = -1;
    for (size_t j = 0; j < reference.size(); ++j) {
        long sum = 0;
        for (size_t i = 0; i < frame.size(); ++i)
            sum += std::abs(static_cast<int>(static_cast<uint8_t>(frame[i])) - static_cast<uint8_t>(reference[j][i]));
        if (best < 0 || sum < *distance) {
            best = static_cast<int>(j);
            *distance = sum;
        }
    }
    return best;
}

class OutputRate : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        // 2 s of a numbered 30 fps camera feeding both lenses of a back-to-back rig.
        ASSERT_TRUE(makeVideo(dir_->file("cam.mp4"),
                              numberedVideoInput(128, 96, "30", 60) + " -c:v libx264 -g 10 -pix_fmt yuv420p"));
        writeFile(dir_->file("rig.pto"), "i w128 h96 f3 v190 y0 p0 r0 a0 b0 c0 d0 e0 n\"cam.mp4\"\n"
                                         "i w128 h96 f3 v190 y180 p0 r0 a0 b0 c0 d0 e0 n\"cam.mp4\"\n");
        RunResult run = stitch("ref", {});
        ASSERT_EQ(run.status, 0) << run.err;
        reference_ = new std::vector<std::string>(lumaFrames(dir_->file("ref.avi"), dir_->file("ref.gray")));
    }
    static void TearDownTestSuite()
    {
        delete reference_;
        delete dir_;
    }
    static RunResult stitch(const std::string &name, const std::vector<std::string> &options)
    {
        std::vector<std::string> arguments{"stitch", dir_->file("rig.pto"), dir_->file("cam.mp4"), "-o",
                                           dir_->file(name + ".avi"), "-s", "128x64", "--exposure", "none", "-y"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runOrvalis(arguments);
    }
    static TempDir *dir_;
    static std::vector<std::string> *reference_;  // the stitch at the camera's own 30 fps
};
TempDir *OutputRate::dir_ = nullptr;
std::vector<std::string> *OutputRate::reference_ = nullptr;

struct ChosenRate {
    const char *name;
    const char *rate;
    const char *probed;   // ffprobe's r_frame_rate of the output
    int frames;           // of the 2 s camera
    int (*cameraFrame)(int k);  // the camera frame output frame k shows
};

const ChosenRate chosenRates[] = {
    {"Half", "15", "15/1", 30, [](int k) { return 2 * k; }},
    {"Double", "60", "60/1", 120, [](int k) { return k / 2; }},
    {"Ntsc", "29.97", "30000/1001", 60, [](int k) { return static_cast<int>(k * 1001 / 1000); }},
};

class ChosenRates : public OutputRate, public ::testing::WithParamInterface<ChosenRate> {};

TEST_P(ChosenRates, EachFrameShowsTheCameraFrameOfItsMoment)
{
    const ChosenRate &c = GetParam();
    ASSERT_EQ(reference_->size(), 60u);
    RunResult run = stitch(c.name, {"--rate", c.rate});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("note: the output runs at"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("camera 0 at 30.000 fps"), std::string::npos) << run.err;
    const std::string output = dir_->file(std::string(c.name) + ".avi");
    EXPECT_EQ(probeVideo(output, "r_frame_rate"), c.probed);
    std::vector<std::string> frames = lumaFrames(output, dir_->file(std::string(c.name) + ".gray"));
    ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
    for (int k = 0; k < c.frames; ++k) {
        long distance = 0;
        int shown = nearest(*reference_, frames[k], &distance);
        ASSERT_EQ(shown, c.cameraFrame(k)) << "output frame " << k;
        ASSERT_EQ(distance, 0) << "output frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(App, ChosenRates, ::testing::ValuesIn(chosenRates),
                         [](const ::testing::TestParamInfo<ChosenRate> &info) { return std::string(info.param.name); });

// The camera's own rate given as --rate changes nothing and says nothing of it.
TEST_F(OutputRate, TheCamerasOwnRateIsTheDefault)
{
    RunResult run = stitch("same", {"--rate", "30/1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("note: the output runs at"), std::string::npos) << run.err;
    EXPECT_EQ(lumaFrames(dir_->file("same.avi"), dir_->file("same.gray")), *reference_);
}

struct BadRate {
    const char *name;
    std::vector<std::string> options;
    std::string message;
};

const char *const kRateWords = "--rate wants frames per second from 1 to 240, e.g. 25, 29.97 or 30000/1001; got '";

class BadRates : public OutputRate, public ::testing::WithParamInterface<BadRate> {};

TEST_P(BadRates, AreUsageErrors)
{
    RunResult run = stitch("bad", GetParam().options);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(dir_->file("bad.avi")));
}

std::vector<BadRate> badRates()
{
    std::vector<BadRate> cases;
    const std::vector<std::pair<const char *, const char *>> values{
        {"Zero", "0"},          {"Negative", "-25"},      {"TooFast", "241"},       {"BelowOne", "0.5"},
        {"Infinite", "inf"},    {"NotANumber", "nan"},    {"Words", "fast"},        {"Empty", ""},
        {"ZeroDenominator", "30/0"}, {"NegativeFraction", "-30/1"}, {"TooFastFraction", "481/2"},
        {"HalfFraction", "30/"}, {"HugeTerms", "30000000/1000000"}, {"TwoSlashes", "30/1/1"},
        {"Trailing", "25fps"},
    };
    for (const auto &[name, value] : values)
        cases.push_back({name, {"--rate", value}, std::string(kRateWords) + value + "'"});
    cases.push_back({"WithHalfRate", {"--rate", "15", "--half-rate"}, "give either --rate or --half-rate, not both"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(App, BadRates, ::testing::ValuesIn(badRates()),
                         [](const ::testing::TestParamInfo<BadRate> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
