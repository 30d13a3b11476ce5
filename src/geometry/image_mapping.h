#pragma once
// How a camera's normalised image plane lies on its source image. Both need width and height
// (positive) and, for the full-frame kind, angleToRadius already read.

#include "geometry/camera.h"

namespace orvalis {

// Crop circle bounds in pixels.
struct CropBounds {
    double left;
    double right;
    double top;
    double bottom;
};

// Circular fisheye: the crop's ellipse is the unit circle.
void applyCircularMapping(Camera &camera, const CropBounds &crop);
// Full-frame fisheye: one unit is half the shorter image side, and the field of view spans the
// longer side (angleToRadius grows by width / height for an image wider than high).
void applyFullFrameMapping(Camera &camera);

}  // namespace orvalis
