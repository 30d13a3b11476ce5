// lock and smooth on known attitude paths: lock brings every frame back to the first; smooth keeps
// (Angles between turns come from an arccosine: near zero it resolves about 1e-6 degrees.)
// a steady pan to the last frame and removes shake; the export turns them into angles and refuses
// bad input.
#include "motion/stabiliser.h"

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace orvalis {
namespace {

constexpr double kDeg = M_PI / 180;

double degreesBetween(const Rotation &a, const Rotation &b) { return rotationAngle(transposed(a) * b) * 180 / M_PI; }

Rotation orientation(double yaw, double pitch, double roll)
{
    return transposed(rotationFromAngles(yaw * kDeg, pitch * kDeg, roll * kDeg));
}

// A pan of 0.5 degrees a frame with a little tilt of the mount, plus shake of up to 3 degrees.
struct Path {
    std::vector<Rotation> shaky, pan;
};
Path shakyPan(int frames)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<double> shake(-3, 3);
    Path p;
    for (int t = 0; t < frames; ++t) {
        p.pan.push_back(orientation(0.5 * t, 4, 0));
        p.shaky.push_back(p.pan.back() * orientation(shake(random), shake(random), shake(random)));
    }
    return p;
}

TEST(Stabiliser, LockTurnsEveryFrameBackToTheFirst)
{
    const Path p = shakyPan(40);
    const std::vector<Rotation> turns = stabilisingTurns(p.shaky, StabiliseMode::Lock, 0);
    for (size_t t = 0; t < turns.size(); ++t) {
        // The view of frame t under turn O is attitude A_t O^T.
        EXPECT_LT(degreesBetween(p.shaky[t] * transposed(turns[t]), p.shaky[0]), 1e-5) << t;
    }
    for (const Rotation &r : stabilisingTurns(p.shaky, StabiliseMode::None, 30))
        EXPECT_TRUE(isIdentity(r));
}

TEST(Stabiliser, SmoothKeepsThePanAndRemovesTheShake)
{
    const int frames = 120;
    const Path p = shakyPan(frames);
    const std::vector<Rotation> turns = stabilisingTurns(p.shaky, StabiliseMode::Smooth, 30);
    double shaken = 0, smoothed = 0, worst = 0, jitterShot = 0, jitterSmoothed = 0;
    std::vector<Rotation> views;
    for (int t = 0; t < frames; ++t) {
        views.push_back(p.shaky[t] * transposed(turns[t]));
        const double off = degreesBetween(views.back(), p.pan[t]);
        smoothed += off / frames;
        worst = std::max(worst, off);
        shaken += degreesBetween(p.shaky[t], p.pan[t]) / frames;
    }
    // Shake is the frame-to-frame move beyond the pan's own step.
    const Rotation step = transposed(p.pan[0]) * p.pan[1];
    for (int t = 0; t + 1 < frames; ++t) {
        jitterShot += degreesBetween(transposed(p.shaky[t]) * p.shaky[t + 1], step) / (frames - 1);
        jitterSmoothed += degreesBetween(transposed(views[t]) * views[t + 1], step) / (frames - 1);
    }
    std::printf("smooth: off the pan %.2f degrees on average (worst %.2f), %.2f as shot; frame-to-frame shake "
                "%.3f degrees, %.2f as shot\n",
                smoothed, worst, shaken, jitterSmoothed, jitterShot);
    // The path keeps what a second's average of random shake leaves (about 0.8 degrees), no more.
    EXPECT_LT(smoothed, shaken / 3);
    EXPECT_LT(worst, 1.5);
    EXPECT_LT(jitterSmoothed, jitterShot / 20);
    // A steady pan alone comes through untouched, to the ends of the clip.
    const std::vector<Rotation> steady = stabilisingTurns(p.pan, StabiliseMode::Smooth, 30);
    for (int t = 0; t < frames; ++t)
        EXPECT_LT(degreesBetween(Rotation{}, steady[t]), 1e-4) << t;
}

// A run that smooths as it stitches holds each frame until the frames three sigma ahead are known
// (sigma a quarter of the smoothing time, one frame more for rounding) and smooths only that slice:
// every frame's turn must be the one of the whole path, at the ends too.
TEST(Stabiliser, SmoothOfASliceThreeSigmaEitherSideIsTheWholePathsTurn)
{
    const Path p = shakyPan(90);
    for (const double smoothFrames : {6.0, 30.0, 45.5}) {
        SCOPED_TRACE(smoothFrames);
        const std::vector<Rotation> whole = stabilisingTurns(p.shaky, StabiliseMode::Smooth, smoothFrames);
        const long reach = static_cast<long>(std::ceil(3 * (smoothFrames / 4))) + 1;
        const long n = static_cast<long>(p.shaky.size());
        double worst = 0;
        for (long t = 0; t < n; ++t) {
            const long start = std::max(0L, t - reach), end = std::min(n - 1, t + reach);
            const std::vector<Rotation> slice(p.shaky.begin() + start, p.shaky.begin() + end + 1);
            const std::vector<Rotation> turns = stabilisingTurns(slice, StabiliseMode::Smooth, smoothFrames);
            worst = std::max(worst, degreesBetween(turns[static_cast<size_t>(t - start)], whole[static_cast<size_t>(t)]));
        }
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(Stabiliser, ExportWritesLockAnglesAndRefusesBadInput)
{
    const double attitudes[6] = {10, 2, -1, 13, -1, 2};
    double turns[6] = {};
    ASSERT_EQ(eng_stabiliseRotations(attitudes, 2, STABILISE_LOCK, 0, turns), 1);
    // The first frame keeps its view; the second's turn undoes its move since the first.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(turns[i], 0.0, 1e-9);
    const Rotation a0 = orientation(10, 2, -1), a1 = orientation(13, -1, 2);
    const Rotation expected = transposed(a0) * a1;
    EXPECT_LT(degreesBetween(orientation(turns[3], turns[4], turns[5]), expected), 1e-5);

    double untouched[6] = {7, 7, 7, 7, 7, 7};
    const double nan[3] = {NAN, 0, 0};
    EXPECT_EQ(eng_stabiliseRotations(nullptr, 2, STABILISE_LOCK, 0, untouched), 0);
    EXPECT_EQ(eng_stabiliseRotations(attitudes, 0, STABILISE_LOCK, 0, untouched), 0);
    EXPECT_EQ(eng_stabiliseRotations(attitudes, 2, 3, 0, untouched), 0);
    EXPECT_EQ(eng_stabiliseRotations(attitudes, 2, STABILISE_SMOOTH, -1, untouched), 0);
    EXPECT_EQ(eng_stabiliseRotations(nan, 1, STABILISE_LOCK, 0, untouched), 0);
    for (double v : untouched)
        EXPECT_EQ(v, 7.0);
}

}  // namespace
}  // namespace orvalis
