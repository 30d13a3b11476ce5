// The visible edges of a lens around its yaw: on every row from 60 degrees south to 60 north
// (where the panorama's seams are looked at), how far left and right of its yaw the lens sees
// without a break; the narrowest of the rows where it sees wide bounds the blend bands, so that no band gives weight
// to a camera where its crop, its image edge or a mask leaves it blind.

#include "geometry/layout.h"

#include "geometry/lens.h"
#include "geometry/masks.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace orvalis {

namespace {

constexpr double kStepDegrees = 0.1;
constexpr double kRowStepDegrees = 1.0;
constexpr double kRowLimitDegrees = 60.0;
constexpr double kRowShare = 0.5;  // of the widest reach, for a row to bound the edges

double radians(double degrees) { return degrees * pi / 180.0; }

// How far from the yaw, in steps of sign * step, the camera sees the row without a break, up to
// limit; -1 when it does not see the row at its yaw.
double seenReach(const Camera &camera, double latitude, double sign, double step, double limit)
{
    if (!seesDirection(camera, camera.yaw, latitude))
        return -1.0;
    double reach = 0.0;
    while (reach + step <= limit && seesDirection(camera, camera.yaw + sign * (reach + step), latitude))
        reach += step;
    return reach;
}

}  // namespace

bool seesDirection(const Camera &camera, double longitude, double latitude)
{
    double x = 0.0, y = 0.0;
    if (!projectToImage(camera, longitude, latitude, &x, &y))
        return false;
    if (!insideCrop(camera, x, y) || belongsToAnotherLens(camera, x * camera.width, y * camera.height))
        return false;
    return camera.masks.empty() || !maskedAt(camera.masks, x * camera.width, y * camera.height);
}

void measureVisibleEdges(Camera &camera)
{
    camera.visibleEdgesMeasured = false;
    const double half = camera.lonSpan / 2.0;
    if (!(half > 0.0) || !(camera.latMax > camera.latMin))
        return;
    const double step = radians(kStepDegrees);
    std::vector<std::pair<double, double>> rows;  // reach to the left and to the right
    double widestLeft = 0.0, widestRight = 0.0;
    for (double latDeg = -kRowLimitDegrees; latDeg <= kRowLimitDegrees; latDeg += kRowStepDegrees) {
        const double latitude = radians(latDeg);
        if (latitude < camera.latMin || latitude > camera.latMax)
            continue;
        const double toLeft = seenReach(camera, latitude, -1.0, step, half);
        const double toRight = seenReach(camera, latitude, 1.0, step, half);
        if (toLeft < 0.0 || toRight < 0.0)
            continue;  // the lens does not see this row at its yaw: nothing to bound by it
        rows.emplace_back(toLeft, toRight);
        widestLeft = std::max(widestLeft, toLeft);
        widestRight = std::max(widestRight, toRight);
    }
    // Rows where the lens's view narrows to less than half its widest are at the top or bottom of
    // its picture, where its neighbours or the gap fill cover: they do not narrow the bands.
    double left = half, right = half;
    bool bounded = false;
    for (const auto &[toLeft, toRight] : rows) {
        if (toLeft < kRowShare * widestLeft || toRight < kRowShare * widestRight)
            continue;
        left = std::min(left, toLeft);
        right = std::min(right, toRight);
        bounded = true;
    }
    if (!bounded)
        return;
    camera.visibleLeft = -left;
    camera.visibleRight = right;
    camera.visibleEdgesMeasured = true;
}

}  // namespace orvalis
