#pragma once
// The CPU stitch behind eng_renderCpu: the map of the loaded rig, kept until the rig, the output
// or the frames change, applied to each frame's NV12 planes over the threads the host allowed.

#include "render/cpu_stitch_map.h"

namespace orvalis {

// One plane of the output from the count cameras' planes (planes[c], rows of strides[c] bytes):
// bias + sum of weight * (bilinear sample - bias), for sampleBytes channels per pixel.
void applyCpuPlane(const CpuPlaneMap &map, const uint8_t *const *planes, const int *strides, int count,
                   int sampleBytes, int bias, uint8_t *out, WorkerPool &pool);

// Drops the map and stops the threads (eng_clean).
void releaseCpuStitch();

}  // namespace orvalis
