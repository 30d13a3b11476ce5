#include "geometry/parallax_remap.h"

#include <cmath>

namespace orvalis {

bool seesParallax(const Camera &camera)
{
    return camera.inverseDistance > 0.0 &&
           (camera.position[0] != 0.0 || camera.position[1] != 0.0 || camera.position[2] != 0.0);
}

ParallaxColumns parallaxColumnsOf(const Camera &camera)
{
    ParallaxColumns columns;
    if (!seesParallax(camera))
        return columns;
    // The position turned into the frame of the camera's yaw: forward along longitude yaw, right
    // towards yaw + 90 degrees.
    const double cy = std::cos(camera.yaw), sy = std::sin(camera.yaw);
    const double right = camera.position[0], up = camera.position[1], forward = camera.position[2];
    const double k = camera.inverseDistance;
    columns.sinLon.resize(kRemapSize);
    columns.cosLon.resize(kRemapSize);
    columns.forward.assign(kRemapSize, (forward * cy + right * sy) * k);
    columns.right.assign(kRemapSize, (right * cy - forward * sy) * k);
    columns.up.assign(kRemapSize, up * k);
    for (int j = 0; j < kRemapSize; ++j) {
        const double longitude = (j + 0.5) * camera.lonSpan / kRemapSize - camera.lonSpan / 2;
        columns.sinLon[static_cast<size_t>(j)] = std::sin(longitude);
        columns.cosLon[static_cast<size_t>(j)] = std::cos(longitude);
    }
    return columns;
}

void fillParallaxRow(const Camera &camera, const RemapFrame &f, const ParallaxColumns &columns, int row,
                     uint32_t *words)
{
    const double latitude = camera.latMin + (camera.latMax - camera.latMin) * (row + 0.5) / kRemapSize;
    const double cosLat = std::cos(latitude), sinLat = std::sin(latitude);
    for (int j = 0; j < kRemapSize; ++j) {
        const size_t c = static_cast<size_t>(j);
        // From the camera to the scene point: the unit direction less the position over the distance.
        const double forward = cosLat * columns.cosLon[c] - columns.forward[c];
        const double right = cosLat * columns.sinLon[c] - columns.right[c];
        const double up = sinLat - columns.up[c];
        // Into the camera's frame: pitch about the right axis, then roll about the optical axis,
        // as the plain table does with the direction over cos(latitude).
        const double U = f.cosPitch * up - f.sinPitch * forward;
        const double S = f.cosRoll * right - f.sinRoll * U;
        const double V = f.cosRoll * U + f.sinRoll * right;
        const double F = f.cosPitch * forward + f.sinPitch * up;
        words[j] = texelOfRay(camera, f, S, V, F);
    }
}

}  // namespace orvalis
