// stitch --rig-radius, --distance and --seams reach the engine: lenses moved out and joined at a
// near distance change the picture, the same lenses with a far scene do not, the default seams of
// a centred rig are the blend, and flow seams stitch; a farm plan carries the three to its segments.

#include "farm_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace orvalis::test {
namespace {

constexpr int kWidth = 256, kHeight = 128;

class LensGeometryStitch : public RigFolderTest {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeTwoCameraRig(*dir_, 160, 0.5), "");
    }
    // Stitches to uncompressed NV12, so pictures compare without coding noise.
    static std::vector<std::vector<uint8_t>> stitch(const std::string &name, const std::vector<std::string> &extra)
    {
        std::vector<std::string> arguments{"stitch"};
        for (const auto &word : cameras())
            arguments.push_back(word);
        const std::string output = file(name);
        arguments.insert(arguments.end(), {"-o", output, "-q", "-y", "-s", std::to_string(kWidth) + "x" +
                                           std::to_string(kHeight), "-n", "2", "--offsets", "0,0", "-a", "none"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult run = runOrvalis(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        return decodeLuma(output, kWidth, kHeight);
    }
};

TEST_F(LensGeometryStitch, OptionsReachTheStitch)
{
    const auto plain = stitch("plain.avi", {});
    ASSERT_EQ(plain.size(), 2u);
    // The lenses at the centre: the default seams are the blend.
    EXPECT_EQ(stitch("blend.avi", {"--seams", "blend"}), plain);
    // Lenses out with the scene far away: the plain rig's tables, bit for bit (the seams blended:
    // lenses off the centre get flow seams by default).
    EXPECT_EQ(stitch("far.avi", {"--rig-radius", "0.05", "--distance", "far", "--seams", "blend"}), plain);
    // Joined at 30 cm, 5 cm lenses see the overlaps from places 10 degrees apart: another picture.
    const auto near = stitch("near.avi", {"--rig-radius", "0.05", "--distance", "0.3"});
    ASSERT_EQ(near.size(), 2u);
    EXPECT_NE(near[0], plain[0]);
    EXPECT_EQ(stitch("flow.avi", {"--seams", "flow", "--render", "cpu"}).size(), 2u);
}

TEST_F(LensGeometryStitch, AFarmPlanCarriesTheGeometry)
{
    std::vector<std::string> arguments{"farm", "plan"};
    for (const auto &word : cameras())
        arguments.push_back(word);
    const std::string plan = file("geometry.plan");
    arguments.insert(arguments.end(), {"-o", file("farm.mp4"), "--plan", plan, "-s", "128x64", "--offsets", "0,0",
                                       "--segments", "1", "-y", "-q", "--rig-radius", "0.04", "--distance", "1.5", "--seams", "flow"});
    const RunResult run = runOrvalis(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(plan);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"rig_radius\""), std::string::npos) << text;
    EXPECT_NE(text.find("0.04"), std::string::npos) << text;
    EXPECT_NE(text.find("\"1.500\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"flow\""), std::string::npos) << text;
    // A segment of the plan stitches with them.
    const RunResult segment = runOrvalis({"stitch", "--plan", plan, "--segment", "0/1", "-q"});
    EXPECT_EQ(segment.status, 0) << segment.err;
}

}  // namespace
}  // namespace orvalis::test
