// Where the lenses are placed, and what the remap table of a lens off the centre holds: each
// output direction taken to the scene point at the stitching distance, and that point seen from
// where the lens sits.
#include "OrvalisEngine.h"
#include "gl_test.h"
#include "lens_model.h"
#include "project_file_fixture.h"

#include "geometry/orientation.h"
#include "geometry/project_readers.h"
#include "geometry/remap_texel.h"
#include "geometry/rig_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace orvalis::test {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

struct PlaceCase {
    const char *name;
    double yaw, pitch;           // the camera's, degrees
    double radius, distance;     // the host's settings
    bool read;                   // the project gave readPosition
    double readPosition[3];
    double expected[3];
    double expectedInverse;
};

class PlaceRig : public GlTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceRig, PutsTheLensWhereItsSourceSays)
{
    const PlaceCase &c = GetParam();
    Camera camera;
    camera.yaw = c.yaw * kDeg;
    camera.pitch = c.pitch * kDeg;
    camera.positionRead = c.read;
    for (int k = 0; k < 3; ++k)
        camera.position[k] = c.readPosition[k];
    RigGeometry geometry;
    geometry.radius = c.radius;
    geometry.distance = c.distance;
    placeRig(&camera, 1, geometry, 0, 0, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(camera.position[k], c.expected[k], 1e-12) << k;
    EXPECT_EQ(camera.inverseDistance, c.expectedInverse);
    EXPECT_EQ(camera.seamInverseDistance[0], c.expectedInverse);
    EXPECT_EQ(camera.seamInverseDistance[1], c.expectedInverse);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PlaceRig,
    ::testing::Values(
        PlaceCase{"radiusAlongTheAxisAtYaw90", 90, 0, 0.05, 1, false, {}, {0.05, 0, 0}, 1.0},
        PlaceCase{"radiusAlongARaisedAxis", 0, 10, 0.05, 2, false, {}, {0, 0.05 * std::sin(10 * kDeg), 0.05 * std::cos(10 * kDeg)}, 0.5},
        PlaceCase{"projectWinsOverTheRadius", 90, 0, 0.05, 0, true, {0.01, 0.02, 0.03}, {0.01, 0.02, 0.03}, 0.0},
        PlaceCase{"projectZeroIsTheCentre", 90, 0, 0.05, 4, true, {0, 0, 0}, {0, 0, 0}, 0.25},
        PlaceCase{"nothingStaysAtTheCentre", 45, 5, 0, 1, false, {}, {0, 0, 0}, 1.0}),
    [](const auto &info) { return std::string(info.param.name); });

// A project's position turns with the panorama: a lens placed along its own optical axis in the
// project lands where the rig radius puts the turned camera.
TEST_F(GlTest, ProjectPositionsTurnWithTheOrientation)
{
    const Orientation turn{30 * kDeg, 8 * kDeg, -12 * kDeg};
    Camera fromProject, fromRadius;
    for (Camera *camera : {&fromProject, &fromRadius}) {
        camera->yaw = 70 * kDeg;
        camera->pitch = 5 * kDeg;
        camera->roll = 3 * kDeg;
    }
    const double r = 0.07;
    fromProject.positionRead = true;
    fromProject.position[0] = r * std::cos(5 * kDeg) * std::sin(70 * kDeg);
    fromProject.position[1] = r * std::sin(5 * kDeg);
    fromProject.position[2] = r * std::cos(5 * kDeg) * std::cos(70 * kDeg);
    RigGeometry geometry;
    geometry.radius = r;
    for (Camera *camera : {&fromProject, &fromRadius}) {
        orientCamera(*camera, turn);
        placeRig(camera, 1, geometry, turn.yaw, turn.pitch, turn.roll);
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(fromProject.position[k], fromRadius.position[k], 1e-12) << k;
}

TEST(RigGeometryExports, HostPositionsWinAndBadValuesAreIgnored)
{
    resetRigGeometry();
    eng_setCameraPosition(1, 0.1, -0.2, 0.3);
    eng_setCameraPosition(2, NAN, 0, 0);
    eng_setCameraPosition(256, 1, 1, 1);
    eng_setRigRadius(0.04);
    eng_setRigRadius(-1);
    eng_setRigRadius(INFINITY);
    eng_setStitchDistance(1.5);
    eng_setStitchDistance(0.05);
    eng_setStitchDistance(NAN);
    RigGeometry geometry = currentRigGeometry();
    EXPECT_TRUE(geometry.hostPlaced[1]);
    EXPECT_FALSE(geometry.hostPlaced[2]);
    EXPECT_EQ(geometry.radius, 0.04);
    EXPECT_EQ(geometry.distance, 1.5);
    eng_setStitchDistance(INFINITY);
    EXPECT_EQ(currentRigGeometry().distance, 0.0);
    resetRigGeometry();
}

struct Texel {
    int row, column;
};

// The oracle: the texel's direction as the panorama's, the scene point at the distance, the ray
// from the lens to it, and that ray's direction projected by the lens model from the centre;
// false where the lens does not see it.
bool expectedPosition(const Camera &c, const Texel &t, double *x, double *y)
{
    const double lon = c.yaw + (t.column + 0.5) * c.lonSpan / kRemapSize - c.lonSpan / 2;
    const double lat = c.latMin + (c.latMax - c.latMin) * (t.row + 0.5) / kRemapSize;
    const double distance = 1 / c.seamInverseDistance[0];
    const double point[3] = {distance * std::cos(lat) * std::sin(lon), distance * std::sin(lat),
                             distance * std::cos(lat) * std::cos(lon)};
    const double ray[3] = {point[0] - c.position[0], point[1] - c.position[1], point[2] - c.position[2]};
    const double seenLon = std::atan2(ray[0], ray[2]);
    const double seenLat = std::atan2(ray[1], std::hypot(ray[0], ray[2]));
    return projectToImage(c, seenLon, seenLat, x, y);
}

TEST_F(GlTest, OffCentreTableSeesTheScenePointFromTheLens)
{
    auto camera = circularFisheye(200, 130, 0.01, -0.03, 0.02);
    camera->pitch = 7 * kDeg;
    camera->roll = -4 * kDeg;
    camera->lonSpan = 200 * kDeg;
    camera->latMin = -80 * kDeg;
    camera->latMax = 80 * kDeg;
    camera->position[0] = 0.05;
    camera->position[1] = -0.02;
    camera->position[2] = -0.03;
    camera->seamInverseDistance[0] = camera->seamInverseDistance[1] = 1 / 0.8;
    std::vector<uint32_t> words(static_cast<size_t>(kRemapSize) * kRemapSize);
    computeRemapTable(*camera, words.data());
    double worst = 0;
    for (const Texel t : {Texel{1024, 1024}, Texel{300, 200}, Texel{1800, 1900}, Texel{900, 400}, Texel{1200, 1500}}) {
        double x = 0, y = 0;
        ASSERT_TRUE(expectedPosition(*camera, t, &x, &y)) << t.row << " " << t.column;
        const uint32_t word = words[static_cast<size_t>(t.row) * kRemapSize + t.column];
        const double tx = (word >> 16) / 65535.0, ty = (word & 0xffff) / 65535.0;
        worst = std::fmax(worst, std::fmax(std::fabs(tx - x), std::fabs(ty - y)));
    }
    // One step of 1 / 65535 from truncation, a hair more for the arithmetic's rounding.
    EXPECT_LT(worst, 1.01 / 65535);
}

// A lens off the centre with the scene far away, or a near scene with every lens at the
// centre, gives the plain table bit for bit.
TEST_F(GlTest, TableIsThePlainOneWithoutANearSceneOrWithoutAnOffset)
{
    auto plain = circularFisheye(200, 40, 0.01, -0.03, 0.02);
    plain->lonSpan = 200 * kDeg;
    plain->latMin = -80 * kDeg;
    plain->latMax = 80 * kDeg;
    std::vector<uint32_t> expected(static_cast<size_t>(kRemapSize) * kRemapSize), words(expected.size());
    computeRemapTable(*plain, expected.data());
    plain->position[0] = 0.05;
    computeRemapTable(*plain, words.data());
    EXPECT_EQ(words, expected);
    plain->position[0] = 0;
    plain->seamInverseDistance[0] = plain->seamInverseDistance[1] = 1;
    computeRemapTable(*plain, words.data());
    EXPECT_EQ(words, expected);
}

class PtoPosition : public ProjectFileTest {};

TEST_F(PtoPosition, ReadsTrXTrYTrZAndTheirLinks)
{
    const char *text = "i w1000 h1000 f3 v200 y0 TrX0.01 TrY-0.02 TrZ0.05\n"
                       "i w1000 h1000 f3 v200 y90 TrX=0 TrY0 TrZ=0\n"
                       "i w1000 h1000 f3 v200 y180\n";
    ASSERT_EQ(readPtoProject(writeProject("placed.pto", text).c_str(), 3), 0);
    EXPECT_TRUE(cameras[0].positionRead);
    EXPECT_EQ(cameras[0].position[0], 0.01);
    EXPECT_EQ(cameras[0].position[1], -0.02);
    EXPECT_EQ(cameras[0].position[2], 0.05);
    EXPECT_TRUE(cameras[1].positionRead);
    EXPECT_EQ(cameras[1].position[0], 0.01);
    EXPECT_EQ(cameras[1].position[1], 0.0);
    EXPECT_EQ(cameras[1].position[2], 0.05);
    EXPECT_FALSE(cameras[2].positionRead);
}

TEST_F(PtoPosition, RefusesValuesThatAreNoPosition)
{
    for (const char *text : {"i w1000 h1000 f3 v200 TrXabc\n", "i w1000 h1000 f3 v200 TrY=5\n",
                             "i w1000 h1000 f3 v200 TrZ11\n", "i w1000 h1000 f3 v200 TrX1e999\n"})
        EXPECT_EQ(readPtoProject(writeProject("bad.pto", text).c_str(), 1), ENG_LOAD_COUNT_MISMATCH) << text;
}

}  // namespace
}  // namespace orvalis::test
