#include "geometry/camera.h"
#include "geometry/remap_table_cache.h"
#include "geometry/rig_state.h"

#include <GL/glew.h>

#include <cmath>
#include <new>

namespace orvalis {

const double pi = 4.0 * std::atan(1.0);

int32_t cameraCount = 0;
Camera *cameras = nullptr;

Camera::Camera()
    : yaw(0), pitch(0), roll(0), width(0), height(0), idealRadiusLimit(0), imageRadiusLimitSq(0), centerX(0),
      centerY(0), scaleX(0), scaleY(0), shiftX(0), shiftY(0), distA(0), distB(0), distC(0), angleToRadius(0),
      lonSpan(0), latMin(0), latMax(0), prevSoloEnd{}, prevSeam{}, soloStart{}, soloEnd{}, nextSeam{},
      nextSoloStart{}, prevGap(0), nextGap(0), prev(nullptr), next(nullptr), remapTexture(0), radiusTable{},
      crop{CropShape::None, 0, 0, 0, 0}, photometry{{1, 1, 1}, {1, 0, 0, 0}, {0, 0}, 1}, position{},
      positionRead(false), inverseDistance(0), seamInverseDistance{},
      distanceFollowed(false), followedInverseDistance(0)
{
    glGenTextures(1, &remapTexture);
}

Camera::~Camera()
{
    if (remapTexture != 0)
        glDeleteTextures(1, &remapTexture);
}

double lensPolynomial(const Camera &camera, double r)
{
    const double a = camera.distA, b = camera.distB, c = camera.distC;
    return r * (((a * r + b) * r + c) * r + (1.0 - a - b - c));
}

bool changesPicture(const Photometry &p)
{
    return p.gain[0] != 1 || p.gain[1] != 1 || p.gain[2] != 1 || p.vignette[0] != 1 || p.vignette[1] != 0 ||
           p.vignette[2] != 0 || p.vignette[3] != 0 || p.gamma != 1;
}

bool insideCrop(const Camera &camera, double x, double y)
{
    const Crop &crop = camera.crop;
    if (crop.shape == CropShape::None)
        return true;
    if (!(x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0))
        return false;
    const double px = x * camera.width, py = y * camera.height;
    if (crop.shape == CropShape::Rectangle)
        return px >= crop.left && px <= crop.right && py >= crop.top && py <= crop.bottom;
    const double radius = std::fmin(crop.right - crop.left, crop.bottom - crop.top) * 0.5;
    if (!(radius > 0.0))
        return false;
    const double dx = px - (crop.left + crop.right) * 0.5, dy = py - (crop.top + crop.bottom) * 0.5;
    return dx * dx + dy * dy <= radius * radius;
}

namespace {

// How deep (x, y) lies in the crop: 0 at its centre, 1 on its edge, beyond 1 outside.
double cropDepth(const Crop &crop, double x, double y)
{
    const double cx = (crop.left + crop.right) * 0.5, cy = (crop.top + crop.bottom) * 0.5;
    if (crop.shape == CropShape::Circle) {
        const double radius = std::fmin(crop.right - crop.left, crop.bottom - crop.top) * 0.5;
        return radius > 0 ? std::hypot(x - cx, y - cy) / radius : 2.0;
    }
    const double hw = (crop.right - crop.left) * 0.5, hh = (crop.bottom - crop.top) * 0.5;
    return hw > 0 && hh > 0 ? std::fmax(std::fabs(x - cx) / hw, std::fabs(y - cy) / hh) : 2.0;
}

}  // namespace

bool belongsToAnotherLens(const Camera &camera, double x, double y)
{
    if (camera.sharedFrameCrops.empty() || camera.crop.shape == CropShape::None)
        return false;
    const double own = cropDepth(camera.crop, x, y);
    for (const Crop &other : camera.sharedFrameCrops) {
        const double depth = cropDepth(other, x, y);
        if (depth <= 1.0 && depth < own)
            return true;
    }
    return false;
}

void buildRadiusTable(Camera &camera)
{
    camera.radiusTable[0] = 0.0;
    for (int k = 1; k < kRadiusTableSize; ++k)
        camera.radiusTable[k] = std::fmax(camera.radiusTable[k - 1], lensPolynomial(camera, k / kRadiusTableStep));
}

Camera *allocateRig(int32_t count)
{
    if (count <= 0)
        return nullptr;
    return new (std::nothrow) Camera[count];
}

void destroyRig(Camera *rig) { delete[] rig; }

void installRig(Camera *rig, int32_t count)
{
    setRigLaidOut(false);
    dropRemapTables();
    if (cameras != rig)
        destroyRig(cameras);
    cameras = rig;
    cameraCount = count;
}

void releaseRig() { installRig(nullptr, 0); }

}  // namespace orvalis
