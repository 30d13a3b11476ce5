#pragma once
// What the engine context holds of the CPU render: a stitch it owns and drives, which is told
// everything a frame needs (the output's size among it) and never reads the context back.

#include "OrvalisEngine.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orvalis {

class CpuRenderer {
public:
    virtual ~CpuRenderer() = default;

    // Threads the renderer (and eng_load, through it) may use, the caller's included.
    virtual void setThreads(int count) = 0;
    // Runs work(begin, end) over [0, items) on those threads.
    virtual void run(int64_t items, const std::function<void(int64_t, int64_t)> &work) = 0;
    // One frame of the loaded rig into NV12 out, width x height; 1 done, 0 refused.
    virtual int32_t render(const OrvalisFrame *frames, int width, int height, int32_t layout, float verticalScale,
                           uint8_t *out) = 0;
    // The map render would build for frames of these shapes (the planes are not read); 1 built
    // (or already there), 0 when render would refuse such frames.
    virtual int32_t prepare(const OrvalisFrame *shapes, int width, int height, int32_t layout,
                            float verticalScale) = 0;
    // Lets go of the map and the buffers and stops the threads (eng_clean).
    virtual void release() = 0;
};

// The CPU stitch (cpu_stitch.cpp).
std::unique_ptr<CpuRenderer> makeCpuStitch();

}  // namespace orvalis
