#pragma once
// The CPU stitch behind eng_renderCpu: the map of the loaded rig, kept until the rig, the output
// or the frames change, applied to each frame's NV12 planes over the threads the host allowed.

#include "render/cpu_kernel_sample.h"
#include "render/cpu_renderer.h"
#include "render/cpu_stitch_map.h"
#include "render/resampling_kernel.h"

namespace orvalis {

// One plane of the output from the count cameras' planes: bias + sum of weight * (sample -
// bias), for sampleBytes channels per pixel, each sample read through kernel.
void applyCpuPlane(const CpuPlaneMap &map, const CpuPlanes &planes, int count, int sampleBytes, int bias,
                   Interpolation kernel, uint8_t *out, WorkerPool &pool);


}  // namespace orvalis
