#pragma once
// The output turns that steady a rig's footage, from its attitude per frame (the rig's turn since
// some reference, as an orientation: rig directions to world directions). lock holds the first
// frame's view; smooth follows a smoothed attitude path, so a pan or a vehicle's turn stays and
// the shake goes.

#include "geometry/rotation.h"

#include <vector>

namespace orvalis {

enum class StabiliseMode { None = 0, Lock = 1, Smooth = 2 };

// The path smoothed with a Gaussian of sigma frames in the tangent space of each frame's attitude,
// as a locally fitted line, so a steady turn stays steady to the last frame.
std::vector<Rotation> smoothedPath(const std::vector<Rotation> &attitudes, double sigma);

// The output turn of each frame, as an orientation (the O of out(d) = picture(O^T d)): identity
// for None; for Lock the attitude relative to the first frame; for Smooth the attitude relative
// to the smoothed one. smoothFrames is the smoothing time in frames (sigma a quarter of it).
std::vector<Rotation> stabilisingTurns(const std::vector<Rotation> &attitudes, StabiliseMode mode,
                                       double smoothFrames);

// Axis times angle of a rotation and back.
void logOf(const Rotation &r, double w[3]);
Rotation expOf(const double w[3]);

}  // namespace orvalis
