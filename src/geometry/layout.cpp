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

// Seams with the previous camera, for the three views.
void placePrevSeams(Camera &camera)
{
    const double dp = wrapToTurn(camera.yaw - camera.prev->yaw);
    const double dn = wrapToTurn(camera.next->yaw - camera.yaw);
    camera.prevGap = -dp;
    camera.nextGap = dn;

    const double H = camera.lonSpan / 2.0;
    const double g = camera.prev->lonSpan / 2.0 - dp;  // previous camera's right edge in this frame
    const double bw = std::min(0.2 * (g + H), maxBlendMargin());

    camera.prevSeam[0] = std::max(-H, (std::max(-H, -dp) + std::min(g, 0.0)) * 0.5);
    camera.prevSeam[1] = std::max(-H, std::min(0.0, g - bw));
    camera.prevSeam[2] = std::max(-H, std::max(H - dp, bw) - H);
}

// Seam with the next camera and the stretch this camera covers alone, for the three views.
void placeNextSeamsAndSolo(Camera &camera)
{
    const double dp = -camera.prevGap;
    const double dn = camera.nextGap;
    const double H = camera.lonSpan / 2.0;
    const double E = dn - camera.next->lonSpan / 2.0;  // next camera's left edge
    const double P = camera.prev->lonSpan / 2.0 - dp;  // previous camera's right edge

    for (int k = 0; k < kViewCount; ++k) {
        camera.nextSeam[k] = std::min(camera.next->prevSeam[k] + dn, H);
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

// The neighbours' solo stretches in this camera's frame, clipped to its span.
void placeNeighbourSolos(Camera &camera)
{
    const double dp = -camera.prevGap;
    const double dn = camera.nextGap;
    const double H = camera.lonSpan / 2.0;
    for (int k = 0; k < kViewCount; ++k) {
        camera.prevSoloEnd[k] = std::max(-H, camera.prev->soloEnd[k] - dp);
        camera.nextSoloStart[k] = std::min(H, camera.next->soloStart[k] + dn);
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
