// eng_renderCpu: the checks of state and size before the CPU stitch runs, and the promise that
// no allocation failure crosses the C interface.

#include "OrvalisEngine.h"
#include "geometry/rig_state.h"
#include "render/cpu_stitch.h"
#include "render/engine_context.h"

#include <cstdint>
#include <new>

namespace orvalis {
namespace {

// 16384 x 16384: the CPU map alone takes some 12 bytes per output pixel, 3 GiB at this size.
constexpr int64_t kMaxCpuOutputPixels = int64_t(1) << 28;

}  // namespace
}  // namespace orvalis

ORVALIS_API int32_t eng_renderCpu(const OrvalisFrame *frames, int32_t layout, float verticalScale, uint8_t *out)
{
    using namespace orvalis;
    // Before eng_load, after eng_clean or a failed load there is no rig to stitch.
    if (!rigLaidOut())
        return 0;
    const EngineContext &context = engineContext();
    if (static_cast<int64_t>(context.outputWidth) * context.outputHeight > kMaxCpuOutputPixels)
        return 0;
    try {
        return renderCpuFrame(frames, layout, verticalScale, out);
    } catch (const std::bad_alloc &) {
        // The map and the planes in the making are owned: they go with the exception.
        return 0;
    }
}
