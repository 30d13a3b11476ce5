#include "gl_test.h"
#include "lens_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orvalis::test {
namespace {

using IdealRadiusTest = GlTest;

TEST_F(IdealRadiusTest, IdentityPolynomialReturnsTheRadiusUpToTheTableEnd)
{
    auto camera = circularFisheye(180);
    const double tableEnd = 4095 / 1023.0;
    for (double R : {1e-4, 0.3, 1.0, 2.71828, tableEnd})
        EXPECT_NEAR(idealRadius(*camera, R), R, 1e-12) << R;
    EXPECT_DOUBLE_EQ(idealRadius(*camera, 5.0), tableEnd);
    EXPECT_EQ(idealRadius(*camera, 0.0), 0.0);
    EXPECT_EQ(idealRadius(*camera, -1.0), 0.0);
    EXPECT_EQ(idealRadius(*camera, std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST_F(IdealRadiusTest, FallingPolynomialStaysAtItsMaximum)
{
    // P(r) = 1.25 r - 0.25 r^2 rises to 1.5625 at r = 2.5 and falls after it.
    auto camera = circularFisheye(180, 0, 0, 0, -0.25);
    EXPECT_EQ(camera->radiusTable[4095], camera->radiusTable[2600]);
    EXPECT_NEAR(camera->radiusTable[4095], 1.5625, 1e-6);
    EXPECT_NEAR(idealRadius(*camera, 1.0), 1.0, 1e-6);
    EXPECT_NEAR(idealRadius(*camera, 1.5625), 2.5, 1.0 / 1023);
    EXPECT_NEAR(idealRadius(*camera, 100.0), 2.5, 1.0 / 1023);
}

TEST_F(IdealRadiusTest, InvertsAStrongDistortion)
{
    // The distortion of a real 8 mm fisheye project.
    auto camera = circularFisheye(175, 0, 0.1280660395878696, -0.3566281753057407, 0.1642098743814685);
    for (double R = 0.01; R < 1.3; R += 0.01) {
        const double r = idealRadius(*camera, R);
        EXPECT_NEAR(lensPolynomial(*camera, r), R, 1e-6) << R;
    }
}

struct ProjectionCase {
    const char *name;
    double yaw, pitch, roll;       // camera, degrees
    double shiftX, shiftY;         // normalised
    double longitude, latitude;    // degrees
    bool visible;
    bool written;
    double x, y;
};

class ProjectToImageTest : public GlTest, public ::testing::WithParamInterface<ProjectionCase> {};

TEST_P(ProjectToImageTest, PlacesDirectionsOnTheImage)
{
    const ProjectionCase &c = GetParam();
    auto camera = circularFisheye(180, c.yaw);
    camera->pitch = c.pitch * pi / 180;
    camera->roll = c.roll * pi / 180;
    camera->shiftX = c.shiftX;
    camera->shiftY = c.shiftY;
    double x = -7, y = -7;
    EXPECT_EQ(projectToImage(*camera, c.longitude * pi / 180, c.latitude * pi / 180, &x, &y), c.visible);
    if (c.written) {
        EXPECT_NEAR(x, c.x, 1e-12);
        EXPECT_NEAR(y, c.y, 1e-12);
    } else {
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, -7);
    }
}

// A 180-degree circular fisheye: 45 degrees off the axis lands halfway to the circle's edge.
INSTANTIATE_TEST_SUITE_P(
    Directions, ProjectToImageTest,
    ::testing::Values(ProjectionCase{"OpticalAxis", 30, 0, 0, 0, 0, 30, 0, true, true, 0.5, 0.5},
                      ProjectionCase{"OpticalAxisShifted", 30, 0, 0, 0.2, -0.1, 30, 0, true, true, 0.6, 0.55},
                      ProjectionCase{"OpticalAxisPitched", 0, 15, 40, 0, 0, 0, 15, true, true, 0.5, 0.5},
                      ProjectionCase{"LargerLongitudeLandsRight", 30, 0, 0, 0, 0, 75, 0, true, true, 0.75, 0.5},
                      ProjectionCase{"UpLandsNearTheTopRow", 30, 0, 0, 0, 0, 30, 45, true, true, 0.5, 0.25},
                      ProjectionCase{"DownLandsNearTheLastRow", 30, 0, 0, 0, 0, 30, -45, true, true, 0.5, 0.75},
                      ProjectionCase{"PitchRaisesTheAxis", 0, 15, 0, 0, 0, 0, 60, true, true, 0.5, 0.25},
                      ProjectionCase{"RollTurnsRightIntoUp", 0, 0, 90, 0, 0, 45, 0, true, true, 0.5, 0.25},
                      ProjectionCase{"SmallerLongitudeLandsLeft", 0, 0, 0, 0, 0, -60, 0, true, true, 1.0 / 6, 0.5},
                      ProjectionCase{"BehindTheLens", 0, 0, 0, 0, 0, 180, 0, false, false, 0, 0},
                      ProjectionCase{"ShiftedPastTheCircle", 0, 0, 0, 0.5, 0, 60, 0, false, false, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

using FullFrameProjectionTest = GlTest;

TEST_F(FullFrameProjectionTest, InsideTheLimitsButOffTheImageIsWrittenNotVisible)
{
    // A full-frame 4000 x 3000 lens of 180 degrees across its width: 80 degrees up falls above
    // the top row but inside the image corners' radius.
    auto camera = circularFisheye(180);
    camera->width = 4000;
    camera->height = 3000;
    applyFullFrameMapping(*camera);
    camera->idealRadiusLimit = idealRadius(*camera, std::sqrt(camera->imageRadiusLimitSq));
    double x = -7, y = -7;
    EXPECT_FALSE(projectToImage(*camera, 0, 80 * pi / 180, &x, &y));
    EXPECT_NEAR(x, 0.5, 1e-12);
    EXPECT_NEAR(y, 0.5 - 32.0 / 27 * 0.5, 1e-12);
    EXPECT_TRUE(projectToImage(*camera, 0, 60 * pi / 180, &x, &y));
    EXPECT_NEAR(y, 0.5 - 8.0 / 9 * 0.5, 1e-12);
}

using MeasureCoverageTest = GlTest;

TEST_F(MeasureCoverageTest, NothingAtOrBelowMinusThirtyGivesNoSpan)
{
    auto camera = circularFisheye(30);  // sees 15 degrees around an axis raised by 20
    camera->pitch = 20 * pi / 180;
    measureCoverage(*camera);
    EXPECT_EQ(camera->latMin, -91 * pi / 180);
    EXPECT_EQ(camera->lonSpan, 0.0);
    EXPECT_NEAR(camera->latMax, 35 * pi / 180, 1.01 * pi / 180);
}

TEST_F(MeasureCoverageTest, WholeSphereKeepsTheFullCircle)
{
    auto camera = circularFisheye(400);  // even the direction behind the lens lies inside the circle
    measureCoverage(*camera);
    EXPECT_EQ(camera->latMin, -90 * pi / 180);
    EXPECT_EQ(camera->latMax, 90 * pi / 180);
    EXPECT_EQ(camera->lonSpan, 2 * pi);
}

class HemisphereCoverageTest : public GlTest, public ::testing::WithParamInterface<double> {};

// A 180-degree fisheye sees half of every row, whichever way it faces (the scan wraps around).
TEST_P(HemisphereCoverageTest, SpansHalfTheCircle)
{
    auto camera = circularFisheye(180, GetParam());
    measureCoverage(*camera);
    // The 0.1-degree scan adds up its steps, so where it starts decides whether the samples next
    // to the two edges fall just inside or just outside: a sample or two either way.
    EXPECT_NEAR(camera->lonSpan, pi, 0.25 * pi / 180);
    // The poles lie exactly on the circle's edge, so rounding may leave them out.
    EXPECT_NEAR(camera->latMin, -90 * pi / 180, 1.01 * pi / 180);
    EXPECT_NEAR(camera->latMax, 90 * pi / 180, 1.01 * pi / 180);
}

INSTANTIATE_TEST_SUITE_P(Headings, HemisphereCoverageTest, ::testing::Values(0.0, 180.0, -100.0, 37.5));

}  // namespace
}  // namespace orvalis::test
