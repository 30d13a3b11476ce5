#include "exposure_tracker.h"

#include <algorithm>
#include <cmath>

namespace orvalis::app {

void ExposureTracker::target(const std::vector<float> &gains)
{
    target_.resize(gains.size());
    for (size_t i = 0; i < gains.size(); ++i)
        target_[i] = std::log(gains[i] > 0 ? gains[i] : 1.0f);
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
        const double move = std::clamp(0.2 * (target_[i] - now), -limit, limit);
        applied_[i] = std::exp(now + move);
    }
    return applied_;
}

}  // namespace orvalis::app
