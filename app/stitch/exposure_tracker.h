#pragma once
// Per-camera gains that follow the footage without flicker: each new estimate from the overlaps
// becomes the target, and the applied gains move towards it by a fraction each frame, never more
// than a small step, in the log domain. The first estimate is applied at once. Gains that come
// within a hair of their target take it exactly, so that the state forgets where it came from:
// a farm segment can then find the whole stitch's gains from a few estimates before it.

#include <functional>
#include <vector>

namespace orvalis::app {

class ExposureTracker {
public:
    // Largest change of a gain from one frame to the next (a factor of 1.01: 1 %).
    static constexpr double kMaxStep = 0.01;
    // The gains a target can take (the engine ignores any outside (0, 64]).
    static constexpr double kLowest = 1.0 / 64, kHighest = 64;
    // How close (in the log domain) a gain takes its target exactly: 0.01 %, far below a level.
    static constexpr double kSettled = 1e-4;

    ExposureTracker() = default;
    // Already started, every one of values gains at gain and aiming there.
    ExposureTracker(double gain, size_t values);

    // A new estimate (3 gains per camera, as eng_estimateGains gives them).
    void target(const std::vector<float> &gains);
    // Moves the applied gains one frame towards the target and returns them.
    const std::vector<double> &step();
    bool started() const { return !applied_.empty(); }
    const std::vector<double> &applied() const { return applied_; }

private:
    std::vector<double> target_;   // log gains
    std::vector<double> applied_;  // gains
};

// An estimate of output frame k into gains; false when none could be measured there.
using GainEstimator = std::function<bool(long k, std::vector<float> &gains)>;

// The tracker as the whole stitch holds it when it comes to output frame `frame`: estimates
// every `every` frames from frame 0 on, values gains each. The estimates are replayed from a few
// before the frame: trackers started at the lowest and the highest gain there must have become
// one by then, so the whole stitch's tracker, which lay between them, is that one too; else the
// replay starts earlier, at worst at frame 0. *estimates counts the estimates it asked for.
ExposureTracker trackerBefore(long frame, long every, size_t values, const GainEstimator &estimate,
                              long *estimates = nullptr);

}  // namespace orvalis::app
