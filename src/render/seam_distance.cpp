#include "render/seam_distance.h"

#include "geometry/remap_table_cache.h"
#include "geometry/lens.h"
#include "geometry/load_threads.h"
#include "geometry/parallax_remap.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvalis {
namespace {

// The band the search looks at: 3 degrees either side of the seam, latitudes within 50 degrees.
constexpr double kHalfBand = 3.0, kLonStep = 0.3, kMostLatitude = 50.0, kLatStep = 0.6;
constexpr double kLeastAgreement = 0.6;  // below it the two pictures are not of one scene
constexpr double kLeastSpread = 0.05;    // the distance must matter this much to the agreement
constexpr double kLeastDeviation = 3.0;  // luma levels: less is a flat band
constexpr double kLeastShare = 0.5;      // of the samples must be seen by both cameras

double lumaAt(const OrvalisFrame &frame, double x, double y)
{
    const double px = std::clamp(x * frame.width - 0.5, 0.0, frame.width - 1.0);
    const double py = std::clamp(y * frame.height - 0.5, 0.0, frame.height - 1.0);
    const int x0 = std::min(static_cast<int>(px), std::max(frame.width - 2, 0));
    const int y0 = std::min(static_cast<int>(py), std::max(frame.height - 2, 0));
    const int x1 = std::min(x0 + 1, frame.width - 1), y1 = std::min(y0 + 1, frame.height - 1);
    const double fx = px - x0, fy = py - y0;
    const uint8_t *row0 = frame.luma + static_cast<size_t>(y0) * frame.lumaStride;
    const uint8_t *row1 = frame.luma + static_cast<size_t>(y1) * frame.lumaStride;
    const double top = row0[x0] * (1 - fx) + row0[x1] * fx, bottom = row1[x0] * (1 - fx) + row1[x1] * fx;
    return top * (1 - fy) + bottom * fy;
}

struct Agreement {
    double correlation = -1;
    double deviation = 0;  // of camera a's samples
    size_t seen = 0;
};

Agreement agreementAt(const std::vector<double> &directions, const Camera &a, const CameraRotation &ra,
                      const OrvalisFrame &fa, const Camera &b, const CameraRotation &rb, const OrvalisFrame &fb,
                      double k)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t n = 0;
    for (size_t i = 0; i + 2 < directions.size(); i += 3) {
        double xa, ya, xb, yb;
        if (!projectFromLens(a, ra, &directions[i], k, &xa, &ya) || !projectFromLens(b, rb, &directions[i], k, &xb, &yb))
            continue;
        const double va = lumaAt(fa, xa, ya), vb = lumaAt(fb, xb, yb);
        sa += va;
        sb += vb;
        saa += va * va;
        sbb += vb * vb;
        sab += va * vb;
        ++n;
    }
    Agreement result;
    result.seen = n;
    if (n < 2)
        return result;
    const double ma = sa / n, mb = sb / n;
    const double varA = saa / n - ma * ma, varB = sbb / n - mb * mb, cov = sab / n - ma * mb;
    result.deviation = std::sqrt(std::max(varA, 0.0));
    if (varA > 0 && varB > 0)
        result.correlation = cov / std::sqrt(varA * varB);
    return result;
}

bool frameUsable(const OrvalisFrame &frame)
{
    return frame.luma && frame.width >= 2 && frame.height >= 2 && frame.lumaStride >= frame.width;
}

}  // namespace

SeamEstimate searchSeamDistance(const Camera &a, const OrvalisFrame &frameA, const Camera &b,
                                const OrvalisFrame &frameB)
{
    SeamEstimate estimate;
    if (!frameUsable(frameA) || !frameUsable(frameB))
        return estimate;
    const double seam = a.yaw + a.nextSeam[0], degree = pi / 180.0;
    std::vector<double> directions;
    for (double lat = -kMostLatitude; lat <= kMostLatitude; lat += kLatStep)
        for (double offset = -kHalfBand; offset <= kHalfBand; offset += kLonStep) {
            const double lon = seam + offset * degree, phi = lat * degree;
            directions.insert(directions.end(),
                              {std::cos(phi) * std::sin(lon), std::sin(phi), std::cos(phi) * std::cos(lon)});
        }
    const size_t samples = directions.size() / 3;
    const CameraRotation ra = rotationOf(a), rb = rotationOf(b);
    const auto at = [&](double k) { return agreementAt(directions, a, ra, frameA, b, rb, frameB, k); };
    // The coarse steps look at every other row of the samples: they must be small enough not to
    // step over a thin line's match (and take a repeating pattern's next repeat for it).
    std::vector<double> sparse;
    const size_t perRow = static_cast<size_t>(std::lround(2 * kHalfBand / kLonStep)) + 1;
    for (size_t i = 0; i < samples; ++i)
        if ((i / perRow) % 2 == 0)
            sparse.insert(sparse.end(), directions.begin() + 3 * i, directions.begin() + 3 * i + 3);
    const auto coarseAt = [&](double k) { return agreementAt(sparse, a, ra, frameA, b, rb, frameB, k); };

    // Coarse steps over the whole range, then fine ones around the best.
    constexpr int kCoarse = 60, kFine = 4;
    const double coarseStep = kMostInverseDistance / kCoarse, fineStep = coarseStep / kFine;
    double best = 0, bestCorrelation = -2, worstCorrelation = 2, deviation = 0;
    size_t seen = 0;
    for (int step = 0; step <= kCoarse; ++step) {
        const double k = coarseStep * step;
        const Agreement agreement = coarseAt(k);
        worstCorrelation = std::min(worstCorrelation, agreement.correlation);
        if (agreement.correlation > bestCorrelation) {
            bestCorrelation = agreement.correlation;
            best = k;
            deviation = agreement.deviation;
            seen = agreement.seen;
        }
    }
    const double coarse = best;
    bestCorrelation = at(coarse).correlation;  // on all the samples, as the fine steps are
    double fine[2 * kFine + 1];
    int bestStep = 0;
    for (int step = -kFine; step <= kFine; ++step) {
        const double k = coarse + step * fineStep;
        fine[step + kFine] = step == 0 ? bestCorrelation : -2;
        if (k < 0 || k > kMostInverseDistance || step == 0)
            continue;
        fine[step + kFine] = at(k).correlation;
        if (fine[step + kFine] > bestCorrelation) {
            bestCorrelation = fine[step + kFine];
            best = k;
            bestStep = step;
        }
    }
    // Between the fine steps, the top of the parabola through the best and its two neighbours.
    if (bestStep > -kFine && bestStep < kFine) {
        const double before = fine[bestStep + kFine - 1], at0 = fine[bestStep + kFine], after = fine[bestStep + kFine + 1];
        const double curve = before - 2 * at0 + after;
        if (before > -2 && after > -2 && curve < 0)
            best = std::clamp(best + fineStep * 0.5 * (before - after) / curve, 0.0, kMostInverseDistance);
    }
    estimate.inverseDistance = best;
    estimate.agreement = bestCorrelation;
    estimate.reliable = bestCorrelation >= kLeastAgreement && bestCorrelation - worstCorrelation >= kLeastSpread &&
                        deviation >= kLeastDeviation && seen >= kLeastShare * (sparse.size() / 3);
    return estimate;
}

}  // namespace orvalis

ORVALIS_API int32_t eng_followSeamDistances(const OrvalisFrame *frames)
{
    using namespace orvalis;
    const int32_t n = cameraCount;
    if (!frames || n < 2 || !cameras)
        return 0;
    // The seams are searched at the same time where the host allows threads (eng_setThreads).
    std::vector<SeamEstimate> estimates(static_cast<size_t>(n));
    runLoadRange(n, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const Camera &a = cameras[i], &b = *a.next;
            const int64_t j = &b - cameras;
            if (j != i && (offCentre(a) || offCentre(b)))
                estimates[static_cast<size_t>(i)] = searchSeamDistance(a, frames[i], b, frames[j]);
        }
    });
    std::vector<char> moved(static_cast<size_t>(n), 0);
    int32_t measured = 0;
    for (int32_t i = 0; i < n; ++i) {
        const SeamEstimate &estimate = estimates[static_cast<size_t>(i)];
        if (!estimate.reliable)
            continue;
        Camera &a = cameras[i];
        Camera &b = *a.next;
        const int32_t j = static_cast<int32_t>(&b - cameras);
        ++measured;
        const double k = a.distanceFollowed
                             ? a.followedInverseDistance + kFollowShare * (estimate.inverseDistance - a.followedInverseDistance)
                             : estimate.inverseDistance;
        a.distanceFollowed = true;
        a.followedInverseDistance = k;
        // Small moves are left until they add up, so a still scene keeps its tables.
        if (std::fabs(k - a.seamInverseDistance[1]) >= kRebuildStep) {
            a.seamInverseDistance[1] = k;
            b.seamInverseDistance[0] = k;
            moved[static_cast<size_t>(i)] = moved[static_cast<size_t>(j)] = 1;
        }
    }
    // The GL render needs the new tables uploaded; without a context the CPU stitch computes them.
    for (int32_t i = 0; i < n; ++i)
        if (moved[static_cast<size_t>(i)])
            dropRemapTable(i);  // what the load kept no longer holds
    if (glGetString(GL_VERSION))
        for (int32_t i = 0; i < n; ++i)
            if (moved[static_cast<size_t>(i)] && !buildRemapTexture(cameras[i]))
                return -1;
    return measured;
}

ORVALIS_API float eng_getSeamDistance(int32_t camera)
{
    using namespace orvalis;
    if (camera < 0 || camera >= cameraCount || !cameras)
        return -1.0f;
    const double k = cameras[camera].seamInverseDistance[1];
    return k > 0 ? static_cast<float>(1.0 / k) : 0.0f;
}
