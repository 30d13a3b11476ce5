#include "geometry/layout.h"

#include "geometry/lens.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvalis {

namespace {

// Largest blend margin on either side of a seam.
double maxBlendMargin() { return pi * 10.0 / 180.0; }

// Upper bound of the longitude spans before the load reports result 1.
double spanLimit() { return 4.2 * pi; }

}  // namespace

void prepareCamera(Camera &camera, int32_t cameraTotal)
{
    camera.shiftX = camera.shiftX / (camera.scaleX * camera.width);
    // scaleY is negative, so a shift down in pixels becomes a negative Y.
    camera.shiftY = camera.shiftY / (camera.height * camera.scaleY);

    const double shiftLength = std::sqrt(camera.shiftX * camera.shiftX + camera.shiftY * camera.shiftY);
    camera.idealRadiusLimit = idealRadius(camera, (1.0 + shiftLength) * std::sqrt(camera.imageRadiusLimitSq));

    measureCoverage(camera);
    if (camera.lonSpan == 0.0 && cameraTotal > 0)
        camera.lonSpan = 2.0 * pi / cameraTotal;
    measureVisibleEdges(camera);
}

void sortByYaw(const Camera *rig, int32_t count, int32_t *order)
{
    for (int32_t i = 0; i < count; ++i)
        order[i] = i;
    // A bubble sort swaps only on a strict ">", which keeps cameras of equal yaw in index order.
    for (int32_t pass = 0; pass + 1 < count; ++pass)
        for (int32_t k = 0; k + 1 < count - pass; ++k)
            if (rig[order[k]].yaw > rig[order[k + 1]].yaw)
                std::swap(order[k], order[k + 1]);
}

void linkNeighbours(Camera *rig, int32_t count, const int32_t *order)
{
    for (int32_t p = 0; p < count; ++p) {
        Camera &camera = rig[order[p]];
        camera.prev = &rig[order[(p - 1 + count) % count]];
        camera.next = &rig[order[(p + 1) % count]];
    }
}

double wrapToTurn(double difference)
{
    const double turn = 2.0 * pi;
    // Yaws come from the project file: an absurd value must not make the stepping below run for
    // ever (or for good, at infinity), so reduce it first. In-range differences are stepped as
    // they are, which keeps their values bit for bit.
    if (!std::isfinite(difference))
        return difference;
    if (std::fabs(difference) > 8.0 * turn)
        difference = std::fmod(difference, turn);
    while (difference <= 0.0)
        difference += turn;
    while (difference > turn)
        difference -= turn;
    return difference;
}

namespace {

// A camera's visible edges, or its grid's half-span where they were not measured.
double visibleLeftOf(const Camera &camera)
{
    return camera.visibleEdgesMeasured ? camera.visibleLeft : -camera.lonSpan / 2.0;
}
double visibleRightOf(const Camera &camera)
{
    return camera.visibleEdgesMeasured ? camera.visibleRight : camera.lonSpan / 2.0;
}

// Whether what a sees reaches past what its next camera b sees, so that a band joins them. Where
// it does not, there is a gap between them, and each draws to its grid's edge rather than stop
// short of it at its visible edge.
bool pairOverlaps(const Camera &a, const Camera &b)
{
    return visibleRightOf(a) - wrapToTurn(b.yaw - a.yaw) > visibleLeftOf(b);
}

// This camera's left and right edges in its own frame, for the seams: visible edges towards a
// neighbour it overlaps, the grid's half-span otherwise.
double leftEdge(const Camera &camera)
{
    return pairOverlaps(*camera.prev, camera) ? visibleLeftOf(camera) : -camera.lonSpan / 2.0;
}
double rightEdge(const Camera &camera)
{
    return pairOverlaps(camera, *camera.next) ? visibleRightOf(camera) : camera.lonSpan / 2.0;
}

// Seams with the previous camera, for the three views. With edges at -H and +H these are the
// halfway seam and the two seams moved by the blend margin; with visible edges, the same between
// the edges the lenses see.
void placePrevSeams(Camera &camera)
{
    const double dp = wrapToTurn(camera.yaw - camera.prev->yaw);
    const double dn = wrapToTurn(camera.next->yaw - camera.yaw);
    camera.prevGap = -dp;
    camera.nextGap = dn;

    const double L = leftEdge(camera);
    const double g = rightEdge(*camera.prev) - dp;  // previous camera's right edge in this frame
    const double bw = std::min(0.2 * (g - L), maxBlendMargin());

    camera.prevSeam[0] = std::max(L, (std::max(L, -dp) + std::min(g, 0.0)) * 0.5);
    camera.prevSeam[1] = std::max(L, std::min(0.0, g - bw));
    camera.prevSeam[2] = std::max(L, std::max(-dp, L + bw));
}

// Seam with the next camera and the stretch this camera covers alone, for the three views.
void placeNextSeamsAndSolo(Camera &camera)
{
    const double dp = -camera.prevGap;
    const double dn = camera.nextGap;
    const double R = rightEdge(camera);
    const double E = dn + leftEdge(*camera.next);   // next camera's left edge
    const double P = rightEdge(*camera.prev) - dp;  // previous camera's right edge

    for (int k = 0; k < kViewCount; ++k) {
        camera.nextSeam[k] = std::min(camera.next->prevSeam[k] + dn, R);
        if (E > P) {
            camera.soloStart[k] = std::max(camera.prevSeam[k], P);
            camera.soloEnd[k] = std::min(E, camera.nextSeam[k]);
        } else {
            // The neighbours overlap each other: the solo stretch shrinks to a point.
            const double point = std::min(std::max((camera.nextSeam[k] + camera.prevSeam[k]) * 0.5, E), P);
            camera.soloStart[k] = point;
            camera.soloEnd[k] = point;
        }
    }
}

// The neighbours' solo stretches in this camera's frame, clipped to its edges.
void placeNeighbourSolos(Camera &camera)
{
    const double dp = -camera.prevGap;
    const double dn = camera.nextGap;
    const double L = leftEdge(camera), R = rightEdge(camera);
    for (int k = 0; k < kViewCount; ++k) {
        camera.prevSoloEnd[k] = std::max(L, camera.prev->soloEnd[k] - dp);
        camera.nextSoloStart[k] = std::min(R, camera.next->soloStart[k] + dn);
    }
}

}  // namespace

void placeSeams(Camera *rig, int32_t count)
{
    // Each pass reads what the previous pass wrote for the neighbours, so every pass completes
    // for the whole rig before the next starts.
    for (int32_t i = 0; i < count; ++i)
        placePrevSeams(rig[i]);
    for (int32_t i = 0; i < count; ++i)
        placeNextSeamsAndSolo(rig[i]);
    for (int32_t i = 0; i < count; ++i)
        placeNeighbourSolos(rig[i]);
}

bool spansExceedLimit(const Camera *rig, int32_t count)
{
    double total = 0.0;
    for (int32_t i = 0; i < count; ++i)
        total += rig[i].lonSpan;
    return total > spanLimit();
}

}  // namespace orvalis
