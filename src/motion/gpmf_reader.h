#pragma once
// The camera's own orientation record from a video file: the GPMF metadata track ('gpmd') of an
// MP4 or MOV, its CORI quaternions and GRAV vectors timed by the track's samples.

#include "geometry/rotation.h"

#include <string>
#include <vector>

namespace orvalis {

enum class MotionRead { Ok, NoFile, NoTrack, NoOrientation, BadData };

struct CameraMotion {
    std::vector<double> times;          // seconds, one per orientation, ascending
    std::vector<Rotation> orientations;  // the camera's turn since the record began (camera to start)
    bool hasGravity = false;
    double gravity[3] = {0, 0, 0};  // the first GRAV vector, in the camera's axes
};

// Reads the first metadata track of path. NoFile: it does not open as media; NoTrack: it has no
// GPMF track; NoOrientation: the track holds no CORI; BadData: a payload is malformed (why says how).
MotionRead readCameraMotion(const char *path, CameraMotion *out, std::string *why);

// The record's attitude at time seconds (held before the first and after the last sample,
// interpolated between), as an orientation; levelled by the first gravity vector when there is one,
// so the attitude is against a level world, else against the camera's first orientation.
Rotation attitudeAtTime(const CameraMotion &motion, double seconds);

}  // namespace orvalis
