// eng_turnPictureCpu: the CPU output turn on a picture the host holds, on the CPU stitch's threads.
// A host that measures each frame's turn from the stitched picture itself renders unturned, measures,
// and turns here, with no second stitch.

#include "OrvalisEngine.h"
#include "render/cpu_renderer.h"
#include "render/cpu_rotation.h"
#include "render/engine_context.h"
#include "render/output_rotation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

using namespace orvalis;

ORVALIS_API int32_t eng_turnPictureCpu(const uint8_t *in, uint8_t *out, int32_t layout, float verticalScale)
{
    const EngineContext &context = engineContext();
    const int W = context.outputWidth, H = context.outputHeight;
    if (!in || !out || W < 2 || H < 2 || W % 2 || H % 2 || !std::isfinite(verticalScale) || verticalScale == 0)
        return 0;
    const size_t bytes = static_cast<size_t>(W) * H * 3 / 2;
    const auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(out);
    if (a < b + bytes && b < a + bytes)
        return 0;  // overlapping pictures
    if (viewRectsOf(layout, W, H).empty())
        return 0;
    Rotation turn;
    if (!outputTurn(&turn)) {
        std::memcpy(out, in, bytes);
        return 1;
    }
    CpuRenderer &renderer = cpuRenderer();
    turnNv12(turn, in, out, W, H, layout, verticalScale,
             [&renderer](int64_t items, const std::function<void(int64_t, int64_t)> &work) { renderer.run(items, work); });
    return 1;
}
