// Lock and smooth. Smoothing works on rotation vectors relative to the frame being smoothed, so
// it never averages across a half turn's ambiguity, and a local line keeps a steady pan.

#include "motion/stabiliser.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

void logOf(const Rotation &r, double w[3])
{
    double q[4];
    quaternionOf(r, q);
    const double s = std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double angle = 2 * std::atan2(s, q[0]);
    const double k = s > 1e-12 ? angle / s : 2.0;
    for (int i = 0; i < 3; ++i)
        w[i] = q[i + 1] * k;
}

Rotation expOf(const double w[3])
{
    const double angle = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const double half = angle / 2;
    const double k = angle > 1e-12 ? std::sin(half) / angle : 0.5;
    const double q[4] = {std::cos(half), w[0] * k, w[1] * k, w[2] * k};
    return rotationOfQuaternion(q);
}

std::vector<Rotation> smoothedPath(const std::vector<Rotation> &attitudes, double sigma)
{
    if (!(sigma > 0) || attitudes.size() < 2)
        return attitudes;
    const long n = static_cast<long>(attitudes.size());
    const long reach = static_cast<long>(std::ceil(3 * sigma));
    std::vector<Rotation> out(attitudes.size());
    for (long t = 0; t < n; ++t) {
        const Rotation here = attitudes[static_cast<size_t>(t)];
        const Rotation back = transposed(here);
        // A line fitted by Gaussian weights through the neighbours' rotation vectors, read at t:
        // inside the clip the window is symmetric and this is the weighted mean; near an end it
        // still follows a steady turn instead of bending towards the last frame's shake.
        double s0 = 0, s1 = 0, s2 = 0, t0[3] = {0, 0, 0}, t1[3] = {0, 0, 0};
        for (long k = std::max(0L, t - reach); k <= std::min(n - 1, t + reach); ++k) {
            const double x = static_cast<double>(k - t);
            const double weight = std::exp(-x * x / (2 * sigma * sigma));
            double w[3];
            logOf(back * attitudes[static_cast<size_t>(k)], w);
            s0 += weight;
            s1 += weight * x;
            s2 += weight * x * x;
            for (int i = 0; i < 3; ++i) {
                t0[i] += weight * w[i];
                t1[i] += weight * x * w[i];
            }
        }
        const double det = s0 * s2 - s1 * s1;
        double at[3];
        for (int i = 0; i < 3; ++i)
            at[i] = det > 1e-12 * s0 * s0 ? (s2 * t0[i] - s1 * t1[i]) / det : t0[i] / s0;
        out[static_cast<size_t>(t)] = here * expOf(at);
    }
    return out;
}

std::vector<Rotation> stabilisingTurns(const std::vector<Rotation> &attitudes, StabiliseMode mode,
                                       double smoothFrames)
{
    std::vector<Rotation> turns(attitudes.size());
    if (attitudes.empty() || mode == StabiliseMode::None)
        return turns;
    if (mode == StabiliseMode::Lock) {
        // out = picture(O^T d) with O = A_0^T A_t shows the first frame's view in every frame.
        const Rotation firstBack = transposed(attitudes[0]);
        for (size_t t = 0; t < attitudes.size(); ++t)
            turns[t] = firstBack * attitudes[t];
        return turns;
    }
    // The view follows the smoothed attitude S_t: O = S_t^T A_t.
    const std::vector<Rotation> smooth = smoothedPath(attitudes, smoothFrames / 4);
    for (size_t t = 0; t < attitudes.size(); ++t)
        turns[t] = transposed(smooth[t]) * attitudes[t];
    return turns;
}

}  // namespace orvalis
