// Lock and smooth. Smoothing works on rotation vectors relative to the frame being smoothed, so
// it never averages across a half turn's ambiguity, and a symmetric kernel keeps a steady pan.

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

namespace {

// Attitude of frame k, the path mirrored through its ends beyond them.
Rotation attitudeAt(const std::vector<Rotation> &path, long k)
{
    const long n = static_cast<long>(path.size());
    if (k < 0) {
        const Rotation &first = path[0];
        return first * transposed(path[static_cast<size_t>(std::min(-k, n - 1))]) * first;
    }
    if (k >= n) {
        const Rotation &last = path[static_cast<size_t>(n - 1)];
        return last * transposed(path[static_cast<size_t>(std::max(2 * (n - 1) - k, 0L))]) * last;
    }
    return path[static_cast<size_t>(k)];
}

}  // namespace

std::vector<Rotation> smoothedPath(const std::vector<Rotation> &attitudes, double sigma)
{
    if (!(sigma > 0) || attitudes.size() < 2)
        return attitudes;
    const long n = static_cast<long>(attitudes.size());
    const long reach = std::min(static_cast<long>(std::ceil(3 * sigma)), n - 1);
    std::vector<Rotation> out(attitudes.size());
    for (long t = 0; t < n; ++t) {
        const Rotation here = attitudes[static_cast<size_t>(t)];
        const Rotation back = transposed(here);
        double sum[3] = {0, 0, 0}, weights = 0;
        for (long k = t - reach; k <= t + reach; ++k) {
            const double d = static_cast<double>(k - t);
            const double weight = std::exp(-d * d / (2 * sigma * sigma));
            double w[3];
            logOf(back * attitudeAt(attitudes, k), w);
            for (int i = 0; i < 3; ++i)
                sum[i] += weight * w[i];
            weights += weight;
        }
        for (double &v : sum)
            v /= weights;
        out[static_cast<size_t>(t)] = here * expOf(sum);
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
