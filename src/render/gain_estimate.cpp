#include "render/gain_estimate.h"

#include "OrvalisEngine.h"
#include "geometry/rig_state.h"
#include "geometry/pto_photometry.h"
#include "render/engine_context.h"
#include "render/engine_programs.h"
#include "render/frame_render.h"
#include "render/pixel_store.h"
#include "render/quad.h"

#include <algorithm>
#include <cmath>

namespace orvalis {
namespace {

constexpr double kDark = 12.0 / 255;  // samples at or below are noise, at or above kBright clipped
constexpr double kBright = 243.0 / 255;
constexpr int kMinimumSamples = 32;

// Linear RGB of the grid at own-frame longitude theta and latitude lat; false outside it, or
// for a clipped or black sample.
bool sampleAt(const Camera &camera, const CameraGrid &grid, double theta, double lat, double rgb[3])
{
    const double u = theta / camera.lonSpan + 0.5;
    const double v = (lat - camera.latMin) / (camera.latMax - camera.latMin);
    if (!(u > 0 && u < 1 && v > 0 && v < 1) || grid.width == 0)
        return false;
    const int x = std::min(static_cast<int>(u * grid.width), grid.width - 1);
    const int y = std::min(static_cast<int>(v * grid.height), grid.height - 1);
    const uint8_t *p = &grid.rgba[(static_cast<size_t>(y) * grid.width + x) * 4];
    const double value[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    return linearOf(value, rgb);
}

double wrapAngle(double a) { return std::remainder(a, 2 * pi); }

double median(std::vector<double> &values)
{
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    return values[mid];
}

// Solves (L + 1 1^T) x = b by elimination; n is small (the rig's cameras).
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const int n = static_cast<int>(b.size());
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[pivot][k]))
                pivot = r;
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        if (std::fabs(a[k][k]) < 1e-12)
            return std::vector<double>(n, 0.0);
        for (int r = k + 1; r < n; ++r) {
            const double f = a[r][k] / a[k][k];
            for (int c = k; c < n; ++c)
                a[r][c] -= f * a[k][c];
            b[r] -= f * b[k];
        }
    }
    std::vector<double> x(n, 0.0);
    for (int k = n - 1; k >= 0; --k) {
        double sum = b[k];
        for (int c = k + 1; c < n; ++c)
            sum -= a[k][c] * x[c];
        x[k] = sum / a[k][k];
    }
    return x;
}

}  // namespace

namespace {

bool usableValue(double value) { return value > kDark && value < kBright; }

// Linear light of a usable picture value: pow(value, kEmorGamma) interpolated in a table, within a
// few parts in 10^4 where it matters (the estimate's own noise is percents).
constexpr int kSteps = 2048;
double linearLight(double value)
{
    static const std::vector<double> table = [] {
        std::vector<double> t(kSteps + 2);
        for (int i = 0; i <= kSteps + 1; ++i)
            t[i] = std::pow(std::min(i, kSteps) / static_cast<double>(kSteps), kEmorGamma);
        return t;
    }();
    const double at = value * kSteps;
    const int i = static_cast<int>(at);
    return table[i] + (table[i + 1] - table[i]) * (at - i);
}

}  // namespace

bool linearOf(const double value[3], double rgb[3])
{
    for (int c = 0; c < 3; ++c) {
        if (!usableValue(value[c]))
            return false;
        rgb[c] = linearLight(value[c]);
    }
    return true;
}

int32_t writeGains(const GainEstimate &estimate, int count, float *gains)
{
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            gains[3 * i + c] = static_cast<float>(estimate.gains[i][c]);
    return estimate.pairsUsed;
}

GainEstimate estimateGains(const Camera *rig, int count, const std::vector<CameraGrid> &grids)
{
    if (static_cast<int>(grids.size()) != count) {
        GainEstimate none;
        none.gains.assign(std::max(count, 0), {1, 1, 1});
        return none;
    }
    return estimateGains(rig, count, [&](int camera, double theta, double lat, double rgb[3]) {
        return sampleAt(rig[camera], grids[camera], theta, lat, rgb);
    });
}

GainEstimate estimateGains(const Camera *rig, int count, const GainSampler &sample)
{
    GainEstimate estimate;
    estimate.gains.assign(std::max(count, 0), {1, 1, 1});
    if (count < 2)
        return estimate;
    // Equations x_i - x_j = d_ij (x = log gain) per channel, one per neighbour pair.
    struct Pair {
        int i, j;
        double d[3];
    };
    std::vector<Pair> pairs;
    // Each camera's linear light as shot over the bands it was measured in, per channel.
    std::vector<std::array<double, 3>> shot(static_cast<size_t>(count), {0, 0, 0});
    std::vector<int> shotSamples(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const Camera &a = rig[i];
        if (!a.next || a.next == &a)
            continue;
        const int j = static_cast<int>(a.next - rig);
        // The band around the seam between a and its next neighbour, in a's own frame.
        const double seam = a.nextSeam[0];
        const double from = std::min(a.soloEnd[0], seam), to = std::max(a.nextSoloStart[0], seam);
        std::vector<double> ratios[3];
        // Along the band row by row: a frame reader then finds the next sample near the last
        // (the median does not depend on the order).
        for (int t = 0; t < 48; ++t) {
            const double lat = (-60 + 120 * (t + 0.5) / 48) * pi / 180;
            for (int s = 0; s < 64; ++s) {
                const double theta = from + (to - from) * (s + 0.5) / 64;
                const double absolute = theta + a.yaw;
                const double thetaB = wrapAngle(absolute - rig[j].yaw);
                double ra[3], rb[3];
                if (!sample(i, theta, lat, ra) || !sample(j, thetaB, lat, rb))
                    continue;
                for (int c = 0; c < 3; ++c) {
                    ratios[c].push_back(std::log(rb[c] / ra[c]));
                    shot[i][c] += ra[c];
                    shot[j][c] += rb[c];
                }
                ++shotSamples[i];
                ++shotSamples[j];
            }
        }
        if (static_cast<int>(ratios[0].size()) < kMinimumSamples)
            continue;
        Pair pair{i, j, {}};
        for (int c = 0; c < 3; ++c)
            pair.d[c] = median(ratios[c]);  // g_i a = g_j b: x_i - x_j = log(b / a)
        pairs.push_back(pair);
    }
    estimate.pairsUsed = static_cast<int>(pairs.size());
    if (pairs.empty())
        return estimate;
    for (int c = 0; c < 3; ++c) {
        std::vector<std::vector<double>> m(count, std::vector<double>(count, 1.0));  // the 1 1^T term: mean 0
        std::vector<double> b(count, 0.0);
        for (const Pair &p : pairs) {
            m[p.i][p.i] += 1;
            m[p.j][p.j] += 1;
            m[p.i][p.j] -= 1;
            m[p.j][p.i] -= 1;
            b[p.i] += p.d[c];
            b[p.j] -= p.d[c];
        }
        const std::vector<double> x = solve(m, b);
        double mean = 0;
        for (int i = 0; i < count; ++i)
            mean += estimate.gains[i][c] = std::exp(std::clamp(x[i], -4.0, 4.0));
        mean /= count;
        // The matched rig keeps its brightness as shot: the cameras' mean linear value, each
        // camera's as it was measured, stays what it was (a mean gain of 1 would let a dark camera
        // pull the whole panorama down). Without samples, the mean gain is 1.
        double asShot = 0, matched = 0;
        for (int i = 0; i < count; ++i)
            if (shotSamples[i] > 0) {
                const double value = shot[i][c] / shotSamples[i];
                asShot += value;
                matched += estimate.gains[i][c] * value;
            }
        const double scale = asShot > 0 && matched > 0 ? matched / asShot : mean;
        for (int i = 0; i < count; ++i)
            estimate.gains[i][c] /= scale;
    }
    return estimate;
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API int32_t eng_estimateGains(const uint32_t *textures, float *gains)
{
    const int n = cameraCount;
    if (!gains)
        return 0;
    for (int i = 0; i < 3 * n; ++i)
        gains[i] = 1;
    EngineContext &context = engineContext();
    if (!textures || n < 2 || !rigLaidOut() || !programsAvailable(context) || context.framebuffer == 0)
        return 0;
    glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
    pointAttributeAtQuad(context.quadBuffer);
    std::vector<CameraGrid> grids(n);
    for (int i = 0; i < n; ++i) {
        remapPass(cameras[i], textures[i], textures[n + i], true);
        // The level about kGainGridWidth across: enough for a median, cheap to read.
        int level = 0, w = context.intermediate.width, h = context.intermediate.height;
        while (w > kGainGridWidth && h > 1) {
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
            ++level;
        }
        grids[i].width = w;
        grids[i].height = h;
        grids[i].rgba.resize(static_cast<size_t>(w) * h * 4);
        const DefaultPixelStore pack(DefaultPixelStore::Pack, 1);  // the host's could move the read
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, grids[i].rgba.data());
    }
    return writeGains(estimateGains(cameras, n, grids), n, gains);
}
