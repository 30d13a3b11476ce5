#pragma once
// Where each lens of the rig sits and how far away the scene is joined. A lens's position comes
// from the host (eng_setCameraPosition), else from the project (TrX, TrY, TrZ), else from the rig
// radius (the lens that far out along its optical axis); host and project positions are metres in
// the rig's own frame (X right of longitude 0, Y up, Z forward towards longitude 0) and turn with
// the panorama's orientation. The stitching distance is where the remap tables make the cameras
// agree (parallax_remap.h); 0 means far away, which with every lens at the centre is the plain rig.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

constexpr int32_t kMostPositionedCameras = 256;

struct RigGeometry {
    double radius = 0.0;    // metres; 0: no lens is moved out by the radius
    double distance = 0.0;  // metres; 0: the scene is far away
    bool hostPlaced[kMostPositionedCameras] = {};
    double hostPosition[kMostPositionedCameras][3] = {};
};

// The settings the next load applies.
RigGeometry currentRigGeometry();
void setRigRadius(double metres);
void setStitchDistance(double metres);
void setHostPosition(int32_t camera, const double position[3]);
// Back to the defaults: no radius, no host positions, the scene far away.
void resetRigGeometry();

// Sets every camera's position (in the panorama's frame, after the orientation has been composed
// into the cameras) and inverse distance from geometry; orientation is the one composed, given
// as yaw, pitch, roll in radians.
void placeRig(Camera *rig, int32_t count, const RigGeometry &geometry, double yaw, double pitch, double roll);

}  // namespace orvalis
