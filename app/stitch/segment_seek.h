#pragma once
// Puts every camera of a segment on the frame the whole stitch would show at the segment's first
// output frame, without reading the footage before it: each decoder seeks a little before that
// moment and the camera's frame clock steps forward from there by the same rule the whole
// stitch uses frame after frame, so both pick the same frame.

#include "stitch/camera_alignment.h"
#include "stitch/frame_clock.h"

#include <vector>

namespace orvalis::app {

// first: every camera's first frame of the whole stitch (alignCameras); elapsed: the segment's
// first output frame's time after the stitch's start. Returns the frame each camera now stands on
// (in its textures, or without textures in memory only); throws CommandError when a camera cannot
// get there.
std::vector<CameraFrame> seekCameras(const std::vector<CameraFrame> &first, double elapsed, bool textures = true);

}  // namespace orvalis::app
