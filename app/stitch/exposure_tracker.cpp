/*
 * Smooths gain estimates over time and rebuilds the smoothed state for a frame in mid-stitch.
 * target() stores where the gains should go and step() moves them once per frame; trackerBefore
 * replays both over a window before the frame, and widens the window until the starting gains no
 * longer matter.
 */
#include "stitch/exposure_tracker.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvalis::app {

ExposureTracker::ExposureTracker(double gain, size_t values)
    : target_(values, std::log(gain)), applied_(values, gain)
{
}

// A gain that is not above zero has no logarithm and counts as 1. On the first estimate, or when
// the number of gains changes, the applied gains jump straight to the target.
void ExposureTracker::target(const std::vector<float> &gains)
{
    target_.resize(gains.size());
    for (size_t i = 0; i < gains.size(); ++i)
        target_[i] = std::log(std::clamp(gains[i] > 0 ? static_cast<double>(gains[i]) : 1.0, kLowest, kHighest));
    if (applied_.size() != gains.size()) {
        applied_.resize(gains.size());
        for (size_t i = 0; i < gains.size(); ++i)
            applied_[i] = std::exp(target_[i]);
    }
}

const std::vector<double> &ExposureTracker::step()
{
    // A fifth of the way each frame (about a second to settle at 25 fps), at most 1 %.
    const double limit = std::log1p(kMaxStep);
    for (size_t i = 0; i < applied_.size(); ++i) {
        const double now = std::log(applied_[i]);
        if (std::fabs(target_[i] - now) < kSettled) {
            // Taking the target's exact value makes trackers with different pasts equal bit for
            // bit, which trackerBefore's comparison relies on.
            applied_[i] = std::exp(target_[i]);
            continue;
        }
        // From gain 1 towards 2, a fifth of the way would be 0.139 in logs, so the limit of
        // 0.00995 holds and the gain becomes 1.01.
        const double move = std::clamp(0.2 * (target_[i] - now), -limit, limit);
        applied_[i] = std::exp(now + move);
    }
    return applied_;
}

ExposureTracker trackerBefore(long frame, long every, size_t values, const GainEstimator &estimate, long *estimates)
{
    every = std::max(1L, every);
    std::map<long, std::vector<float>> known;  // estimates by frame; empty: none measured there
    // Caches estimates, failed ones included, so a wider window measures only its new frames.
    // References into a std::map survive later insertions.
    auto estimateAt = [&](long k) -> const std::vector<float> & {
        auto found = known.find(k);
        if (found != known.end())
            return found->second;
        std::vector<float> gains(values, 1.0f);
        if (!estimate(k, gains))
            gains.clear();
        if (estimates)
            ++*estimates;
        return known.emplace(k, std::move(gains)).first->second;
    };
    // Stops before the requested frame, whose own target and step are left to the caller.
    auto replay = [&](ExposureTracker &tracker, long from) {
        for (long k = from; k < frame; ++k) {
            if (k % every == 0) {
                const std::vector<float> &gains = estimateAt(k);
                if (!gains.empty())
                    tracker.target(gains);
            }
            if (tracker.started())
                tracker.step();
        }
    };
    // The ramp from one end of the gains to the other at the largest step, then the last fifths.
    const long settle = static_cast<long>(std::ceil(std::log(ExposureTracker::kHighest / ExposureTracker::kLowest) /
                                                          std::log1p(ExposureTracker::kMaxStep))) + 60;
    // Starts at 896 frames: 836 for the ramp plus 60.
    long window = settle;
    for (;;) {
        // Rounds down to a multiple of every: frame 2000 with every = 250 gives 1104, then 1000.
        long from = std::max(0L, (frame - window) / every * every);
        // The ends must share every target, so the window opens on a measured frame.
        while (from > 0 && estimateAt(from).empty())
            from -= every;
        if (from <= 0) {
            // At frame 0 the real, unstarted state is known, so a single replay is exact.
            ExposureTracker whole;
            replay(whole, 0);
            return whole;
        }
        ExposureTracker low(ExposureTracker::kLowest, values), high(ExposureTracker::kHighest, values);
        replay(low, from);
        replay(high, from);
        if (low.applied() == high.applied())
            return low;
        window *= 2;
    }
}

}  // namespace orvalis::app
