// The output turn's state and its geometry, shared by the GL and the CPU pass.

#include "render/output_rotation.h"

#include "OrvalisEngine.h"
#include "geometry/project_values.h"

#include <cmath>
#include <mutex>

namespace orvalis {
namespace {

std::mutex turnLock;
Rotation chosenTurn;

}  // namespace

bool outputTurn(Rotation *sampleFromOutput)
{
    std::lock_guard<std::mutex> hold(turnLock);
    *sampleFromOutput = chosenTurn;
    return !isIdentity(chosenTurn);
}

void setOutputTurn(const Rotation &sampleFromOutput)
{
    std::lock_guard<std::mutex> hold(turnLock);
    chosenTurn = sampleFromOutput;
}

std::vector<ViewRect> viewRectsOf(int32_t layout, int W, int H)
{
    switch (layout) {
    case LAYOUT_MONO:
    case LAYOUT_VIEW1:
    case LAYOUT_VIEW2:
        return {{0, 0, W, H}};
    case LAYOUT_SIDE_BY_SIDE:
        return {{0, 0, W / 2, H}, {W / 2, 0, W / 2, H}};
    case LAYOUT_TOP_BOTTOM:
        return {{0, 0, W, H / 2}, {0, H / 2, W, H / 2}};
    default:
        return {};
    }
}

bool turnedSource(const Rotation &turn, const ViewRect &view, float verticalScale, double wx, double wy, double *sx,
                  double *sy)
{
    // Longitude -pi..pi spans the view left to right; latitude phi lies at normalised device
    // y = -2 verticalScale phi / pi, as the projection draws it.
    const double lon = (2 * (wx - view.x) / view.width - 1) * pi;
    const double lat = -(2 * (wy - view.y) / view.height - 1) * pi / (2 * verticalScale);
    if (!(std::fabs(lat) <= pi / 2))
        return false;
    double d[3], s[3], sLon, sLat;
    directionOf(lon, lat, d);
    rotate(turn, d, s);
    lonLatOf(s, &sLon, &sLat);
    *sx = view.x + (sLon / pi + 1) / 2 * view.width;
    *sy = view.y + (1 - 2 * verticalScale * sLat / pi) / 2 * view.height;
    return true;
}

}  // namespace orvalis

ORVALIS_API void eng_setOutputRotation(double yaw, double pitch, double roll)
{
    if (!std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll))
        return;
    using orvalis::degreesToRadians;
    orvalis::setOutputTurn(
        orvalis::rotationFromAngles(degreesToRadians(yaw), degreesToRadians(pitch), degreesToRadians(roll)));
}
