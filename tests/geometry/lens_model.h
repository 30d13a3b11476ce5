#pragma once
// Hand-built cameras for the lens tests.

#include "geometry/camera.h"
#include "geometry/image_mapping.h"
#include "geometry/lens.h"

#include <memory>

namespace orvalis::test {

// A circular fisheye whose image circle fills the whole image, with the given field of view
// (degrees) and the identity polynomial unless a, b, c say otherwise.
inline std::unique_ptr<Camera> circularFisheye(double fieldOfView, double yawDegrees = 0, double a = 0, double b = 0,
                                               double c = 0)
{
    auto camera = std::make_unique<Camera>();
    camera->width = 2000;
    camera->height = 2000;
    camera->yaw = yawDegrees * pi / 180;
    camera->distA = a;
    camera->distB = b;
    camera->distC = c;
    buildRadiusTable(*camera);
    camera->angleToRadius = 360 / (fieldOfView * pi);
    applyCircularMapping(*camera, {0, camera->width, 0, camera->height});
    camera->idealRadiusLimit = idealRadius(*camera, 1.0);
    return camera;
}

}  // namespace orvalis::test
