#pragma once
// The band made again from the two cameras, each moved by its part of the held flow, in one
// resampling of each camera's planes: the flow moves the positions the band's pixels take from
// the camera, not a picture already resampled.

#include "render/flow_band.h"

namespace orvalis {

// Band rows made per piece of work (a multiple of kFlowScale).
constexpr int kFlowTileRows = 16;

// Remakes band rows [first, first + kFlowTileRows) of out (NV12, width x height) where the band's
// blend is above 0; the rest of out stays as the plain stitch made it.
void composeFlowTile(const FlowBand &band, const FlowPlanes &planes, int first, uint8_t *out, int width, int height);

}  // namespace orvalis
