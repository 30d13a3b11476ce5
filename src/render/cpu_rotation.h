#pragma once
// The output turn on the CPU stitch's NV12 picture: every luma and chroma sample resampled
// bilinearly from the unturned picture, per view of the layout, as the GL pass does it.

#include "render/output_rotation.h"
#include "render/worker_pool.h"

#include <cstdint>
#include <functional>

namespace orvalis {

// in and out: NV12 of width x height (even), rows top first (the GL window's last row first),
// not overlapping. Pixels of no view are copied; pixels outside the latitudes the vertical scale
// shows get black.
void turnNv12(const Rotation &turn, const uint8_t *in, uint8_t *out, int width, int height, int32_t layout,
              float verticalScale, WorkerPool &pool);

// The same on threads another owner runs: run(items, work) calls work over [0, items) and returns when done.
using TurnRunner = std::function<void(int64_t items, const std::function<void(int64_t, int64_t)> &work)>;
void turnNv12(const Rotation &turn, const uint8_t *in, uint8_t *out, int width, int height, int32_t layout,
              float verticalScale, const TurnRunner &run);

// Threads for the turns a host runs beside the stitch (eng_turnPictureCpuBy); eng_setThreads sets them.
void setBesideTurnThreads(int count);

}  // namespace orvalis
