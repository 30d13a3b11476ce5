// The layout steps on hand-built rigs: yaw order, neighbour links, seams and solo stretches.
// Cameras construct a GL texture name, hence the GL fixture.

#include "geometry/camera.h"
#include "geometry/layout.h"

#include "gl_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orvalis {
namespace {

double deg(double degrees) { return degrees * pi / 180.0; }

// Degrees become radians through pi / 180 and the seams are sums of such values, so the worked
// examples hold to rounding, not to the last bit.
constexpr double kAngleTolerance = 1e-12;

struct RigDeleter {
    void operator()(Camera *rig) const { destroyRig(rig); }
};
using Rig = std::unique_ptr<Camera, RigDeleter>;

Rig makeRig(const std::vector<double> &yawDegrees, double lonSpan)
{
    Rig rig(allocateRig(static_cast<int32_t>(yawDegrees.size())));
    for (size_t i = 0; i < yawDegrees.size(); ++i) {
        rig.get()[i].yaw = deg(yawDegrees[i]);
        rig.get()[i].lonSpan = lonSpan;
    }
    return rig;
}

// Runs the ordering and seam steps as the load does, after the lens preparation.
std::vector<int32_t> layOut(Camera *rig, int32_t count)
{
    std::vector<int32_t> order(count);
    sortByYaw(rig, count, order.data());
    linkNeighbours(rig, count, order.data());
    placeSeams(rig, count);
    return order;
}

using Triple = std::vector<double>;  // degrees per view 0, 1, 2

struct WorkedExample {
    std::string name;
    int count;
    double gapDegrees;
    Triple prevSeam, nextSeam, soloStart, soloEnd, prevSoloEnd, nextSoloStart;
    bool exceedsLimit;
};

void PrintTo(const WorkedExample &c, std::ostream *out) { *out << c.name; }

void expectTriple(const double *actual, const Triple &expectedDegrees, const char *field, int camera)
{
    for (int k = 0; k < kViewCount; ++k)
        EXPECT_NEAR(actual[k], deg(expectedDegrees[k]), kAngleTolerance)
            << field << "[" << k << "] of camera " << camera;
}

class LayoutWorkedExample : public test::GlTest, public ::testing::WithParamInterface<WorkedExample> {};

TEST_P(LayoutWorkedExample, EveryCameraGetsTheSeamsOfTheExample)
{
    const WorkedExample &example = GetParam();
    std::vector<double> yaws;
    for (int i = 0; i < example.count; ++i)
        yaws.push_back(i * example.gapDegrees);
    Rig rig = makeRig(yaws, pi);
    Camera *cams = rig.get();

    const std::vector<int32_t> order = layOut(cams, example.count);

    for (int i = 0; i < example.count; ++i) {
        SCOPED_TRACE("camera " + std::to_string(i));
        const Camera &c = cams[i];
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(c.prev, &cams[(i + example.count - 1) % example.count]);
        EXPECT_EQ(c.next, &cams[(i + 1) % example.count]);
        EXPECT_NEAR(c.prevGap, -deg(example.gapDegrees), kAngleTolerance);
        EXPECT_NEAR(c.nextGap, deg(example.gapDegrees), kAngleTolerance);
        expectTriple(c.prevSeam, example.prevSeam, "prevSeam", i);
        expectTriple(c.nextSeam, example.nextSeam, "nextSeam", i);
        expectTriple(c.soloStart, example.soloStart, "soloStart", i);
        expectTriple(c.soloEnd, example.soloEnd, "soloEnd", i);
        expectTriple(c.prevSoloEnd, example.prevSoloEnd, "prevSoloEnd", i);
        expectTriple(c.nextSoloStart, example.nextSoloStart, "nextSoloStart", i);
    }
    EXPECT_EQ(spansExceedLimit(cams, example.count), example.exceedsLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Rigs, LayoutWorkedExample,
    ::testing::Values(
        WorkedExample{"FourAt90", 4, 90.0, {-45, -10, -80}, {45, 80, 10}, {0, 0, 0}, {0, 0, 0}, {-90, -90, -90},
                      {90, 90, 90}, false},
        WorkedExample{"FiveAt72", 5, 72.0, {-36, 0, -72}, {36, 72, 0}, {0, 18, -18}, {0, 18, -18}, {-72, -54, -90},
                      {72, 90, 54}, true}),
    [](const ::testing::TestParamInfo<WorkedExample> &info) { return info.param.name; });

struct YawOrderCase {
    std::string name;
    std::vector<double> yawDegrees;
    std::vector<int32_t> order;
};

void PrintTo(const YawOrderCase &c, std::ostream *out) { *out << c.name; }

class LayoutYawOrder : public test::GlTest, public ::testing::WithParamInterface<YawOrderCase> {};

TEST_P(LayoutYawOrder, SortsByYawKeepingTiesInProjectOrderAndLinksTheCycle)
{
    const YawOrderCase &c = GetParam();
    const int32_t n = static_cast<int32_t>(c.yawDegrees.size());
    Rig rig = makeRig(c.yawDegrees, pi);
    Camera *cams = rig.get();

    const std::vector<int32_t> order = layOut(cams, n);

    EXPECT_EQ(order, c.order);
    for (int32_t p = 0; p < n; ++p) {
        EXPECT_EQ(cams[order[p]].next, &cams[order[(p + 1) % n]]) << "position " << p;
        EXPECT_EQ(cams[order[p]].prev, &cams[order[(p + n - 1) % n]]) << "position " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rigs, LayoutYawOrder,
    ::testing::Values(YawOrderCase{"OutOfOrder", {180, 0, 90}, {1, 2, 0}},
                      YawOrderCase{"TwoTies", {90, 0, 90, 0}, {1, 3, 0, 2}},
                      YawOrderCase{"AllEqual", {30, 30, 30}, {0, 1, 2}},
                      YawOrderCase{"Descending", {270, 180, 90, 0, -90}, {4, 3, 2, 1, 0}},
                      YawOrderCase{"Negative", {-45, 45, -135, 135}, {2, 0, 1, 3}}),
    [](const ::testing::TestParamInfo<YawOrderCase> &info) { return info.param.name; });

class LayoutSeams : public test::GlTest {};

TEST_F(LayoutSeams, SingleCameraIsItsOwnNeighbourAFullTurnAway)
{
    Rig rig = makeRig({37.0}, deg(200.0));
    Camera &c = *rig.get();

    const std::vector<int32_t> order = layOut(&c, 1);

    EXPECT_EQ(order, std::vector<int32_t>{0});
    EXPECT_EQ(c.prev, &c);
    EXPECT_EQ(c.next, &c);
    EXPECT_EQ(c.prevGap, -2.0 * pi);
    EXPECT_EQ(c.nextGap, 2.0 * pi);
    // Every boundary stays inside the camera's own span.
    const double H = c.lonSpan / 2.0;
    for (int k = 0; k < kViewCount; ++k) {
        for (double boundary : {c.prevSoloEnd[k], c.prevSeam[k], c.soloStart[k], c.soloEnd[k], c.nextSeam[k],
                                c.nextSoloStart[k]}) {
            EXPECT_TRUE(std::isfinite(boundary));
            EXPECT_GE(boundary, -H - kAngleTolerance);
            EXPECT_LE(boundary, H + kAngleTolerance);
        }
    }
}

TEST_F(LayoutSeams, UnevenRigKeepsTheStretchesInOrderWithinEachSpan)
{
    // Three cameras of different spans and gaps: the five stretches of every view must follow
    // one another without running backwards or leaving the camera's span.
    Rig rig = makeRig({0, 100, 230}, 0);
    rig.get()[0].lonSpan = deg(150);
    rig.get()[1].lonSpan = deg(170);
    rig.get()[2].lonSpan = deg(190);
    layOut(rig.get(), 3);
    for (int i = 0; i < 3; ++i) {
        const Camera &c = rig.get()[i];
        const double H = c.lonSpan / 2.0;
        for (int k = 0; k < kViewCount; ++k) {
            SCOPED_TRACE("camera " + std::to_string(i) + " view " + std::to_string(k));
            EXPECT_LE(-H, c.prevSoloEnd[k]);
            EXPECT_LE(c.prevSoloEnd[k], c.prevSeam[k]);
            EXPECT_LE(c.prevSeam[k], c.soloStart[k]);
            EXPECT_LE(c.soloStart[k], c.soloEnd[k]);
            EXPECT_LE(c.soloEnd[k], c.nextSeam[k]);
            EXPECT_LE(c.nextSeam[k], c.nextSoloStart[k]);
            EXPECT_LE(c.nextSoloStart[k], H);
            // Neighbours agree on where their seam lies.
            EXPECT_NEAR(c.nextSeam[k], c.next->prevSeam[k] + c.nextGap, kAngleTolerance);
        }
    }
}

// Lenses that see less than their grids on one side (a crop circle off the lens centre): every
// band of every view lies between the visible edges of both cameras it joins, and the seams
// follow the overlap of what they see. A pair with a gap between what they see keeps its grid
// edges, so each still draws as far as its grid reaches.
struct VisibleEdgeCase {
    std::string name;
    std::vector<double> yaws, spans;             // degrees
    std::vector<double> visibleLeft, visibleRight;  // degrees, own frame
    double seam01;                               // expected view-0 seam of camera 0 with camera 1, camera 0's frame
};

void PrintTo(const VisibleEdgeCase &c, std::ostream *out) { *out << c.name; }

class LayoutVisibleEdges : public test::GlTest, public ::testing::WithParamInterface<VisibleEdgeCase> {};

TEST_P(LayoutVisibleEdges, BandsLieWithinWhatBothCamerasSee)
{
    const VisibleEdgeCase &c = GetParam();
    const int n = static_cast<int>(c.yaws.size());
    Rig rig = makeRig(c.yaws, 0);
    Camera *cams = rig.get();
    for (int i = 0; i < n; ++i) {
        cams[i].lonSpan = deg(c.spans[i]);
        cams[i].visibleLeft = deg(c.visibleLeft[i]);
        cams[i].visibleRight = deg(c.visibleRight[i]);
        cams[i].visibleEdgesMeasured = true;
    }
    layOut(cams, n);
    EXPECT_NEAR(cams[0].nextSeam[0], deg(c.seam01), 1e-9);
    for (int i = 0; i < n; ++i) {
        const Camera &cam = cams[i];
        const double dn = cam.nextGap;
        const bool overlapsNext = cam.visibleRight - dn > cam.next->visibleLeft;
        for (int k = 0; k < kViewCount; ++k) {
            SCOPED_TRACE("camera " + std::to_string(i) + " view " + std::to_string(k));
            EXPECT_LE(cam.prevSoloEnd[k], cam.prevSeam[k]);
            EXPECT_LE(cam.prevSeam[k], cam.soloStart[k]);
            EXPECT_LE(cam.soloStart[k], cam.soloEnd[k]);
            EXPECT_LE(cam.soloEnd[k], cam.nextSeam[k]);
            EXPECT_LE(cam.nextSeam[k], cam.nextSoloStart[k]);
            if (overlapsNext) {
                // The band with the next camera: from this camera's soloEnd to its nextSoloStart,
                // inside what this camera sees and what the next one sees.
                EXPECT_LE(cam.nextSoloStart[k], cam.visibleRight + 1e-12);
                EXPECT_GE(cam.soloEnd[k], cam.next->visibleLeft + dn - 1e-12);
            } else {
                EXPECT_NEAR(cam.nextSoloStart[k], cam.lonSpan / 2, 1e-12);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rigs, LayoutVisibleEdges,
    ::testing::Values(
        // Two back-to-back fisheyes whose grids reach 98 degrees; lens 0 sees to 94 on its right, so
        // the seam lies halfway through 83 .. 94 (lens 1 sees from 97 before its yaw).
        VisibleEdgeCase{"DualFisheye", {0, 180}, {196, 196}, {-98, -97}, {94, 98}, 88.5},
        // Symmetric edges at the grids' half-spans: the seams of the grids themselves.
        VisibleEdgeCase{"FourAtTheirGrids", {0, 90, 180, 270}, {180, 180, 180, 180}, {-90, -90, -90, -90},
                        {90, 90, 90, 90}, 45},
        // Three narrow lenses 120 degrees apart: gaps between what they see.
        VisibleEdgeCase{"Gaps", {0, 120, 240}, {110, 110, 110}, {-45, -45, -45}, {45, 45, 45}, 55}),
    [](const ::testing::TestParamInfo<VisibleEdgeCase> &info) { return info.param.name; });

TEST_F(LayoutSeams, SpanLimitIsStrictlyAboveFourPointTwoPi)
{
    Rig rig = makeRig({0, 180}, 0);
    Camera *cams = rig.get();
    cams[0].lonSpan = 2.1 * pi;
    cams[1].lonSpan = 2.1 * pi - 1e-9;
    EXPECT_FALSE(spansExceedLimit(cams, 2));
    cams[1].lonSpan = 2.1 * pi + 1e-9;
    EXPECT_TRUE(spansExceedLimit(cams, 2));
    EXPECT_FALSE(spansExceedLimit(cams, 0));
}

struct WrapCase {
    double difference;
    double wrapped;
};

TEST(LayoutWrap, YawDifferencesLandInHalfOpenTurn)
{
    const double turn = 2.0 * pi;
    for (const WrapCase &c : {WrapCase{0.0, turn}, WrapCase{-turn, turn}, WrapCase{turn, turn},
                              WrapCase{-pi / 2, 1.5 * pi}, WrapCase{5 * pi, pi}, WrapCase{-3 * turn + 1.0, 1.0}})
        EXPECT_NEAR(wrapToTurn(c.difference), c.wrapped, 1e-12) << "difference " << c.difference;
}

TEST(LayoutWrap, AbsurdYawDifferencesReturnInsteadOfSteppingForever)
{
    for (double huge : {1e300, -1e300, 1e17, -1e17}) {
        const double wrapped = wrapToTurn(huge);
        EXPECT_GT(wrapped, 0.0) << huge;
        EXPECT_LE(wrapped, 2.0 * pi) << huge;
    }
    EXPECT_FALSE(std::isfinite(wrapToTurn(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(wrapToTurn(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace orvalis
