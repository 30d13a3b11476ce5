// The demo as CI runs it, at a small size: the offsets it measures from the sound must be
// within 1 ms of the true ones and its stitched frames close to the scene; and a planted
// mistake in the rig (a mirrored camera, a roll the wrong way, a camera at the wrong yaw)
// must pull the PSNR of that camera's sector below the floor.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace orvalis::test {
namespace {

// The floor the demo applies (demo_command.cpp). Measured: a correct stitch at this size gives
// 37.3 to 38.6 dB per camera sector; a mirrored camera, a roll the wrong way and a camera 15
// degrees off give 19.4, 19.5 and 20.3 dB in their sectors.
constexpr double kPsnrFloorDb = 32.0;

struct DemoOutcome {
    RunResult run;
    std::vector<double> trueOffsets, measuredOffsets;
    double overall = 0, lowest = 0;
};

DemoOutcome runDemo(const std::string &dir, std::vector<std::string> extra)
{
    DemoOutcome outcome;
    std::vector<std::string> arguments{"demo", dir, "--camera-size", "320", "--size", "640x320", "-q"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    outcome.run = runOrvalis(arguments);
    std::regex offsetRow(R"(^\s+\d+\s+([0-9.]+) s\s+([0-9.]+) s)");
    std::regex psnrLine(R"(PSNR against the scene \(latitudes -60\.\.60\): ([0-9.]+) dB;.* lowest ([0-9.]+) dB)");
    std::istringstream lines(outcome.run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, offsetRow)) {
            outcome.trueOffsets.push_back(std::stod(m[1]));
            outcome.measuredOffsets.push_back(std::stod(m[2]));
        } else if (std::regex_search(line, m, psnrLine)) {
            outcome.overall = std::stod(m[1]);
            outcome.lowest = std::stod(m[2]);
        }
    }
    return outcome;
}

TEST(Demo, OffsetsWithinAMillisecondAndStitchCloseToTheScene)
{
    TempDir dir;
    DemoOutcome demo = runDemo(dir.path(), {"--seconds", "1.5"});
    ASSERT_EQ(demo.run.status, 0) << demo.run.out << demo.run.err;
    ASSERT_EQ(demo.measuredOffsets.size(), 4u) << demo.run.out;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(demo.measuredOffsets[i], demo.trueOffsets[i], 0.001) << "camera " << i;
    EXPECT_GE(demo.lowest, kPsnrFloorDb) << demo.run.out;
    EXPECT_NE(demo.run.out.find("demo check: passed"), std::string::npos);
    for (const char *name : {"cam0.mp4", "cam1.mp4", "cam2.mp4", "cam3.mp4", "rig.pto", "out.mp4", "preview.png"})
        EXPECT_TRUE(fileExists(dir.file(name))) << name;
    EXPECT_EQ(probeVideo(dir.file("out.mp4"), "nb_read_frames"), "45");
    EXPECT_EQ(probeVideo(dir.file("out.mp4"), "width"), "640");
}

class DemoFaults : public ::testing::TestWithParam<const char *> {};

TEST_P(DemoFaults, PullThePsnrBelowTheFloor)
{
    TempDir dir;
    DemoOutcome demo = runDemo(dir.path(), {"--seconds", "1", "--fault", GetParam()});
    EXPECT_EQ(demo.run.status, 1) << demo.run.out << demo.run.err;
    EXPECT_GT(demo.overall, 0) << demo.run.out << demo.run.err;
    EXPECT_LT(demo.lowest, kPsnrFloorDb) << demo.run.out;
    EXPECT_NE(demo.run.out.find("demo check: FAILED"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(App, DemoFaults, ::testing::Values("mirror", "roll", "yaw"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
}  // namespace orvalis::test
