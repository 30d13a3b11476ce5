#pragma once
// Per-camera, per-channel gains from the overlaps: each camera is resampled into the intermediate
// without correction and a small mipmap level is read back; for each pair of neighbours the
// log ratio of their linear values over the blend band (clipped and black samples left out) is
// taken by its median, and the gains are the least-squares solution of those ratios with a mean
// log gain of 0, then scaled so that the rig's mean gain is 1.

#include "geometry/camera.h"

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orvalis {

struct GainEstimate {
    std::vector<std::array<double, 3>> gains;  // per camera, project order
    int pairsUsed = 0;
};

// The camera's picture as read back: RGB rows of its longitude-latitude grid, row 0 at latMin.
struct CameraGrid {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Gains from grids already read (one per camera of the rig, same order).
GainEstimate estimateGains(const Camera *rig, int count, const std::vector<CameraGrid> &grids);

}  // namespace orvalis
