// The exposure tracker: a camera that steps darker shows the step once, then comes back by at
// most 1 % a frame; no frame jumps by more than the footage's own step.
#include "stitch/exposure_tracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvalis::app {
namespace {

TEST(ExposureTracker, AStepInTheFootageBringsNoLargerJumpAndSettles)
{
    ExposureTracker tracker;
    const int n = 2, stepFrame = 10;
    double previous = 0, largest = 0, largestElsewhere = 0;
    for (int k = 0; k < 120; ++k) {
        // Camera 1 gets 30 % darker at frame 10; the estimates (every 5 frames) see it from then on.
        const double raw = k < stepFrame ? 1.0 : 0.7;
        if (k % 5 == 0) {
            std::vector<float> gains(3 * n, 1.0f);
            for (int c = 0; c < 3; ++c)
                gains[3 + c] = static_cast<float>(1.0 / raw);
            tracker.target(gains);
        }
        const double shown = raw * tracker.step()[3];
        if (k > 0) {
            const double jump = std::fabs(std::log(shown / previous));
            largest = std::max(largest, jump);
            if (k != stepFrame)
                largestElsewhere = std::max(largestElsewhere, jump);
        }
        previous = shown;
    }
    EXPECT_LE(largest, std::fabs(std::log(0.7)) + 1e-9) << "no jump above the step itself";
    EXPECT_LE(largestElsewhere, std::log1p(ExposureTracker::kMaxStep) + 1e-9);
    EXPECT_NEAR(previous, 1.0, 0.01) << "the camera's sector is back to its level";
}

TEST(ExposureTracker, TheFirstEstimateIsAppliedAtOnce)
{
    ExposureTracker tracker;
    EXPECT_FALSE(tracker.started());
    tracker.target({0.5f, 1.0f, 2.0f});
    const auto &applied = tracker.step();
    EXPECT_NEAR(applied[0], 0.5, 1e-6);
    EXPECT_NEAR(applied[2], 2.0, 1e-6);
}

}  // namespace
}  // namespace orvalis::app

namespace orvalis::app {
namespace {

// Estimates of a long shoot every 30 frames: a slow drift, a jump to a quarter, failed estimates
// and, in the last part, swings from one end of the gains to the other faster than they may
// follow, so that they never settle.
bool shootEstimate(long k, std::vector<float> &gains)
{
    if (k % 600 == 330)
        return false;
    const double t = k / 30.0;
    for (size_t i = 0; i < gains.size(); ++i) {
        double gain = 1 + 0.2 * std::sin(0.05 * t + static_cast<double>(i));
        if (i % 3 == 1 && t > 40 && t < 70)
            gain *= 0.25;
        if (i % 3 == 2 && t > 120)
            gain = static_cast<long>(t / 2) % 2 ? 60 : 1.0 / 60;
        gains[i] = static_cast<float>(gain);
    }
    return true;
}

// The tracker as the whole stitch runs it, frame after frame from frame 0.
ExposureTracker wholeRunBefore(long frame, size_t values)
{
    ExposureTracker tracker;
    for (long k = 0; k < frame; ++k) {
        std::vector<float> gains(values);
        if (k % 30 == 0 && shootEstimate(k, gains))
            tracker.target(gains);
        if (tracker.started())
            tracker.step();
    }
    return tracker;
}

TEST(ExposureReplay, AFewEstimatesBeforeAFrameGiveTheWholeRunsGainsExactly)
{
    const size_t values = 6;
    for (long frame : {1L, 29L, 30L, 31L, 400L, 1234L, 1800L, 2500L, 3333L, 3900L, 4321L, 4700L, 5000L}) {
        long asked = 0;
        const ExposureTracker replayed = trackerBefore(frame, 30, values, shootEstimate, &asked);
        const ExposureTracker whole = wholeRunBefore(frame, values);
        ASSERT_EQ(replayed.started(), whole.started()) << "frame " << frame;
        // Bit for bit: the gains a segment renders with are the single run's.
        EXPECT_TRUE(replayed.applied() == whole.applied()) << "frame " << frame;
        // Before the ramp the replay needs the last half minute or so, not the whole shoot.
        if (frame >= 2000 && frame <= 3600) {
            EXPECT_LE(asked, 40) << "frame " << frame;
        }
    }
}

TEST(ExposureTracker, TargetsOutsideTheEnginesRangeAreHeldAtItsEnds)
{
    ExposureTracker tracker;
    tracker.target({1000.0f, 0.0001f, 1.0f});
    const auto &applied = tracker.step();
    EXPECT_DOUBLE_EQ(applied[0], ExposureTracker::kHighest);
    EXPECT_DOUBLE_EQ(applied[1], ExposureTracker::kLowest);
}

}  // namespace
}  // namespace orvalis::app
