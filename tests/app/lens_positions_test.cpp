// info shows where the lenses sit: the project's TrX, TrY, TrZ (metres in the rig's frame, turned
// with --orient), or --rig-radius out along each optical axis for the images that give none.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace orvalis::test {
namespace {

TEST(LensPositions, InfoListsTheProjectsAndTheRadiussPlaces)
{
    TempDir dir;
    const std::string project = dir.path() + "/placed.pto";
    writeFile(project, "p f2 w4096 h2048 v360\n"
                       "i w1024 h1024 f3 v200 y0 p0 r0 TrX0.01 TrY0.02 TrZ0.03 n\"cam0.mp4\"\n"
                       "i w1024 h1024 f3 v200 y90 p0 r0 n\"cam1.mp4\"\n");
    RunResult plain = runOrvalis({"info", project});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("Lens positions (mm: right, up, forward), joined at the distance followed per seam"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("camera 0:    10.0   20.0   30.0"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("camera 1:     0.0    0.0    0.0"), std::string::npos) << plain.out;

    // A quarter turn of yaw moves what lay ahead to the right; the radius places camera 1 (yaw 90)
    // on its axis, which the turn has moved to yaw 180.
    RunResult turned = runOrvalis({"info", project, "--orient", "90,0,0", "--rig-radius", "0.05", "--distance", "1.5"});
    ASSERT_EQ(turned.status, 0) << turned.err;
    EXPECT_NE(turned.out.find("joined at 1.500 m"), std::string::npos) << turned.out;
    EXPECT_NE(turned.out.find("camera 0:    30.0   20.0  -10.0"), std::string::npos) << turned.out;
    EXPECT_NE(turned.out.find("camera 1:     0.0    0.0  -50.0"), std::string::npos) << turned.out;

    // Lenses all at the centre: no table.
    writeFile(project, "p f2 w4096 h2048 v360\ni w1024 h1024 f3 v200 y0 n\"cam0.mp4\"\n");
    RunResult centred = runOrvalis({"info", project});
    ASSERT_EQ(centred.status, 0) << centred.err;
    EXPECT_EQ(centred.out.find("Lens positions"), std::string::npos) << centred.out;
}

}  // namespace
}  // namespace orvalis::test
