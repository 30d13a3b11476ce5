#include "geometry/rig_geometry.h"

#include "OrvalisEngine.h"

#include <cmath>
#include <mutex>

namespace orvalis {
namespace {

std::mutex geometryLock;
RigGeometry chosen;

// The vector of the rig's frame (right, up, forward) in the panorama turned by yaw, pitch and roll:
// the transpose of the orientation's world-to-camera rotation Roll(r) Pitch(p) Yaw(y) applied
// to it (orientation.cpp), so a lens moves with the view it was placed by.
void turnWithOrientation(double yaw, double pitch, double roll, double v[3])
{
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    // Roll transposed: about the forward axis.
    const double x1 = cr * v[0] + sr * v[1], y1 = -sr * v[0] + cr * v[1], z1 = v[2];
    // Pitch transposed: about the right axis.
    const double y2 = cp * y1 + sp * z1, z2 = -sp * y1 + cp * z1;
    // Yaw transposed: about the up axis.
    v[0] = cy * x1 + sy * z2;
    v[1] = y2;
    v[2] = -sy * x1 + cy * z2;
}

}  // namespace

RigGeometry currentRigGeometry()
{
    std::lock_guard<std::mutex> hold(geometryLock);
    return chosen;
}

void setRigRadius(double metres)
{
    std::lock_guard<std::mutex> hold(geometryLock);
    chosen.radius = metres;
}

void setStitchDistance(double metres)
{
    std::lock_guard<std::mutex> hold(geometryLock);
    chosen.distance = metres;
}

void setHostPosition(int32_t camera, const double position[3])
{
    std::lock_guard<std::mutex> hold(geometryLock);
    chosen.hostPlaced[camera] = true;
    for (int k = 0; k < 3; ++k)
        chosen.hostPosition[camera][k] = position[k];
}

void resetRigGeometry()
{
    std::lock_guard<std::mutex> hold(geometryLock);
    chosen = RigGeometry{};
}

void placeRig(Camera *rig, int32_t count, const RigGeometry &geometry, double yaw, double pitch, double roll)
{
    for (int32_t i = 0; i < count; ++i) {
        Camera &camera = rig[i];
        double p[3] = {0.0, 0.0, 0.0};
        if (i < kMostPositionedCameras && geometry.hostPlaced[i]) {
            for (int k = 0; k < 3; ++k)
                p[k] = geometry.hostPosition[i][k];
            turnWithOrientation(yaw, pitch, roll, p);
        } else if (camera.positionRead) {
            for (int k = 0; k < 3; ++k)
                p[k] = camera.position[k];
            turnWithOrientation(yaw, pitch, roll, p);
        } else if (geometry.radius > 0.0) {
            // Along the optical axis, whose direction the camera's own (oriented) angles give.
            p[0] = geometry.radius * std::cos(camera.pitch) * std::sin(camera.yaw);
            p[1] = geometry.radius * std::sin(camera.pitch);
            p[2] = geometry.radius * std::cos(camera.pitch) * std::cos(camera.yaw);
        }
        for (int k = 0; k < 3; ++k)
            camera.position[k] = p[k];
        camera.inverseDistance = geometry.distance > 0.0 ? 1.0 / geometry.distance : 0.0;
        camera.seamInverseDistance[0] = camera.seamInverseDistance[1] = camera.inverseDistance;
    }
}

}  // namespace orvalis

ORVALIS_API void eng_setRigRadius(double metres)
{
    // Lenses further out than 10 m are no rig: such a value is refused like a non-finite one.
    if (std::isfinite(metres) && metres >= 0.0 && metres <= 10.0)
        orvalis::setRigRadius(metres);
}

ORVALIS_API void eng_setStitchDistance(double metres)
{
    if (std::isinf(metres) && metres > 0.0)
        metres = 0.0;
    // Nearer than 10 cm the lenses of a rig would stand in their own scene.
    if (metres == 0.0 || (std::isfinite(metres) && metres >= 0.1))
        orvalis::setStitchDistance(metres);
}

ORVALIS_API void eng_setCameraPosition(int32_t camera, double x, double y, double z)
{
    if (camera < 0 || camera >= orvalis::kMostPositionedCameras)
        return;
    const double position[3] = {x, y, z};
    for (double value : position)
        if (!std::isfinite(value) || std::fabs(value) > 10.0)
            return;
    orvalis::setHostPosition(camera, position);
}
