#include "geometry/image_mapping.h"

namespace orvalis {

void applyCircularMapping(Camera &camera, const CropBounds &crop)
{
    camera.imageRadiusLimitSq = 1.0;
    camera.centerX = (crop.left + crop.right) * 0.5 / camera.width;
    camera.scaleX = (crop.right - crop.left) * 0.5 / camera.width;
    camera.centerY = (crop.top + crop.bottom) * 0.5 / camera.height;
    camera.scaleY = (crop.bottom - crop.top) * -0.5 / camera.height;
}

void applyFullFrameMapping(Camera &camera)
{
    camera.centerX = 0.5;
    camera.centerY = 0.5;
    camera.scaleX = 0.5;
    camera.scaleY = -0.5 * camera.width / camera.height;
    camera.imageRadiusLimitSq = 0.25 / (camera.scaleY * camera.scaleY) + 1.0;
    if (camera.width > camera.height) {
        camera.scaleY = -0.5;
        camera.scaleX = 0.5 * camera.height / camera.width;
        camera.angleToRadius *= camera.width / camera.height;
        camera.imageRadiusLimitSq = 0.25 / (camera.scaleX * camera.scaleX) + 1.0;
    }
}

}  // namespace orvalis
