#pragma once
// Per-camera gains that follow the footage without flicker: each new estimate from the overlaps
// becomes the target, and the applied gains move towards it by a fraction each frame, never more
// than a small step, in the log domain. The first estimate is applied at once.

#include <array>
#include <vector>

namespace orvalis::app {

class ExposureTracker {
public:
    // Largest change of a gain from one frame to the next (a factor of 1.01: 1 %).
    static constexpr double kMaxStep = 0.01;

    // A new estimate (3 gains per camera, as eng_estimateGains gives them).
    void target(const std::vector<float> &gains);
    // Moves the applied gains one frame towards the target and returns them.
    const std::vector<double> &step();
    bool started() const { return !applied_.empty(); }

private:
    std::vector<double> target_;   // log gains
    std::vector<double> applied_;  // gains
};

}  // namespace orvalis::app
