#pragma once
// A synthetic shaky rig: four level fisheyes whose frames are painted through the lens model from
// a textured world turned by a known attitude per frame (a steady pan plus pseudo-random shake),
// optionally with a near subject that moves on its own, stitched on the CPU into a small equirect.

#include "rig_scene.h"

#include "geometry/rotation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::test {

struct ShakyRigOptions {
    int frames = 30;
    double panPerFrame = 0.5;  // degrees of yaw per frame
    double shake = 3.0;        // largest shake, degrees, in each of yaw, pitch and roll
    bool movingSubject = false;
};

// The rig's true attitude at frame t (rig directions to world directions).
Rotation shakyAttitude(const ShakyRigOptions &options, int t);
// Only the pan of it.
Rotation panAttitude(const ShakyRigOptions &options, int t);

// The .pto text of the rig (four 256-pixel, 200-degree fisheyes a quarter turn apart).
std::string shakyRigProject();

// The camera frames of frame t, for the loaded rig.
std::vector<RigFrame> shakyRigFrames(const ShakyRigOptions &options, int t);

// eng_renderCpu of the frames into a width x height mono equirect, north up (vertical scale -1), as
// NV12; empty when the stitch refuses.
std::vector<uint8_t> stitchNorthUp(const std::vector<RigFrame> &frames, int width, int height);

}  // namespace orvalis::test
