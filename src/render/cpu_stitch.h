#pragma once
// The CPU stitch behind eng_renderCpu: the map of the loaded rig, kept until the rig, the output
// or the frames change, applied to each frame's NV12 planes over the threads the host allowed.

#include "OrvalisEngine.h"
#include "render/cpu_kernel_sample.h"
#include "render/cpu_stitch_map.h"
#include "render/resampling_kernel.h"

namespace orvalis {

// One plane of the output from the count cameras' planes: bias + sum of weight * (sample -
// bias), for sampleBytes channels per pixel, each sample read through kernel.
void applyCpuPlane(const CpuPlaneMap &map, const CpuPlanes &planes, int count, int sampleBytes, int bias,
                   Interpolation kernel, uint8_t *out, WorkerPool &pool);

// eng_renderCpu past its checks of state and size (cpu_stitch_export.cpp); may throw
// std::bad_alloc.
int32_t renderCpuFrame(const OrvalisFrame *frames, int32_t layout, float verticalScale, uint8_t *out);

// Drops the map and stops the threads (eng_clean).
void releaseCpuStitch();

}  // namespace orvalis
