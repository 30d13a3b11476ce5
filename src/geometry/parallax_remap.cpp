#include "geometry/parallax_remap.h"

#include <cmath>

namespace orvalis {

bool offCentre(const Camera &camera)
{
    return camera.position[0] != 0.0 || camera.position[1] != 0.0 || camera.position[2] != 0.0;
}

bool seesParallax(const Camera &camera)
{
    return (camera.seamInverseDistance[0] > 0.0 || camera.seamInverseDistance[1] > 0.0) && offCentre(camera);
}

double inverseDistanceAt(const Camera &camera, double lambda)
{
    const double before = camera.seamInverseDistance[0], after = camera.seamInverseDistance[1];
    if (before == after)
        return before;
    // Each seam's distance holds across its band and a little beyond, so both cameras of a seam
    // see its band through the same distance; between, it passes smoothly from one to the other.
    const double margin = 5.0 * pi / 180.0;
    double from = camera.prevSeam[0] + margin, to = camera.nextSeam[0] - margin;
    if (!(to > from))
        from = to = (camera.prevSeam[0] + camera.nextSeam[0]) * 0.5;
    if (lambda <= from)
        return before;
    if (lambda >= to)
        return after;
    const double t = (lambda - from) / (to - from);
    return before + (after - before) * t * t * (3.0 - 2.0 * t);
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
    const double turnedForward = forward * cy + right * sy, turnedRight = right * cy - forward * sy;
    for (auto *column : {&columns.sinLon, &columns.cosLon, &columns.forward, &columns.right, &columns.up})
        column->resize(kRemapSize);
    for (int j = 0; j < kRemapSize; ++j) {
        const size_t c = static_cast<size_t>(j);
        const double longitude = (j + 0.5) * camera.lonSpan / kRemapSize - camera.lonSpan / 2;
        const double k = inverseDistanceAt(camera, longitude);
        columns.sinLon[c] = std::sin(longitude);
        columns.cosLon[c] = std::cos(longitude);
        columns.forward[c] = turnedForward * k;
        columns.right[c] = turnedRight * k;
        columns.up[c] = up * k;
    }
    return columns;
}

bool projectFromLens(const Camera &camera, const CameraRotation &rotation, const double direction[3], double k,
                     double *x, double *y)
{
    const double cy = std::cos(camera.yaw), sy = std::sin(camera.yaw);
    // The ray from the lens to the point, turned into the frame of the camera's yaw.
    const double right = direction[0] - camera.position[0] * k, up = direction[1] - camera.position[1] * k;
    const double forward = direction[2] - camera.position[2] * k;
    const double turnedForward = forward * cy + right * sy, turnedRight = right * cy - forward * sy;
    const double level = std::hypot(turnedForward, turnedRight);
    if (!(level > 0.0))
        return false;
    return projectTerms(camera, rotation, up / level, turnedRight / level, turnedForward / level, x, y);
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
