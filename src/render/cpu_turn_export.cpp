// eng_turnPictureCpu and eng_turnPictureCpuBy: the CPU output turn on a picture the host holds. A
// host that measures each frame's turn from the stitched picture itself renders unturned, measures,
// and turns here, with no second stitch; turned by given angles, on threads of the turn's own, the
// turn of one frame runs beside the stitch of the next.

#include "OrvalisEngine.h"
#include "geometry/project_values.h"
#include "geometry/rotation.h"
#include "render/cpu_renderer.h"
#include "render/cpu_rotation.h"
#include "render/engine_context.h"
#include "render/output_rotation.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

using namespace orvalis;

namespace {

// The stitch's pool takes one job at a time, so the turns beside it have a pool of their own, as
// large as eng_setThreads allows and started at the first such turn.
std::atomic<int> besideThreads{1};

WorkerPool &besidePool()
{
    static WorkerPool pool;
    return pool;
}

// The picture's size when in and out are fit to turn (neither null, no overlap, a known layout, a
// usable vertical scale); 0 otherwise.
size_t turnableBytes(const uint8_t *in, const uint8_t *out, int32_t layout, float verticalScale)
{
    const EngineContext &context = engineContext();
    const int W = context.outputWidth, H = context.outputHeight;
    if (!in || !out || W < 2 || H < 2 || W % 2 || H % 2 || !std::isfinite(verticalScale) || verticalScale == 0)
        return 0;
    const size_t bytes = static_cast<size_t>(W) * H * 3 / 2;
    const auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(out);
    if (a < b + bytes && b < a + bytes)
        return 0;  // overlapping pictures
    return viewRectsOf(layout, W, H).empty() ? 0 : bytes;
}

int32_t turnPicture(const Rotation &turn, bool turns, const uint8_t *in, uint8_t *out, int32_t layout,
                    float verticalScale, const TurnRunner &run)
{
    const size_t bytes = turnableBytes(in, out, layout, verticalScale);
    if (bytes == 0)
        return 0;
    if (!turns) {
        std::memcpy(out, in, bytes);
        return 1;
    }
    const EngineContext &context = engineContext();
    turnNv12(turn, in, out, context.outputWidth, context.outputHeight, layout, verticalScale, run);
    return 1;
}

}  // namespace

namespace orvalis {

void setBesideTurnThreads(int count)
{
    besideThreads = count;
}

}  // namespace orvalis

ORVALIS_API int32_t eng_turnPictureCpu(const uint8_t *in, uint8_t *out, int32_t layout, float verticalScale)
{
    Rotation turn;
    const bool turns = outputTurn(&turn);
    CpuRenderer &renderer = cpuRenderer();
    return turnPicture(turn, turns, in, out, layout, verticalScale,
                       [&renderer](int64_t items, const std::function<void(int64_t, int64_t)> &work) {
                           renderer.run(items, work);
                       });
}

ORVALIS_API int32_t eng_turnPictureCpuBy(const uint8_t *in, uint8_t *out, int32_t layout, float verticalScale,
                                         double yaw, double pitch, double roll)
{
    if (!std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll))
        return 0;
    const Rotation turn = rotationFromAngles(degreesToRadians(yaw), degreesToRadians(pitch), degreesToRadians(roll));
    // One turn at a time on the pool; a second caller waits for the first.
    static std::mutex oneAtATime;
    std::lock_guard<std::mutex> hold(oneAtATime);
    WorkerPool &pool = besidePool();
    if (pool.threads() != besideThreads)
        pool.setThreads(besideThreads);
    return turnPicture(turn, !isIdentity(turn), in, out, layout, verticalScale,
                       [&pool](int64_t items, const std::function<void(int64_t, int64_t)> &work) {
                           pool.run(items, work);
                       });
}
