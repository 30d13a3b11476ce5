// The exposure tracker: a camera that steps darker shows the step once, then comes back by at
// most 1 % a frame; no frame jumps by more than the footage's own step.
#include "exposure_tracker.h"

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
