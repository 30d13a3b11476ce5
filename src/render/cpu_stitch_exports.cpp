// The CPU stitch's exports: they find the stitch in the engine context and hand it the output's size.
#include "OrvalisEngine.h"
#include "geometry/load_threads.h"
#include "geometry/rig_state.h"
#include "render/cpu_rotation.h"
#include "render/engine_context.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <new>

using namespace orvalis;

ORVALIS_API void eng_setThreads(int32_t count)
{
    cpuRenderer().setThreads(count);
    setBesideTurnThreads(count);
    // eng_load shares the pool: its remap rows and cameras' coverage spread over the same threads.
    setLoadRunner([](int64_t items, const RangeWork &work) { cpuRenderer().run(items, work); },
                  [](int64_t items, const RangeWork &work, const std::function<void()> &beside) {
                      // The pool is driven from a thread of its own while the host does the GL work.
                      auto pooled = std::async(std::launch::async, [&] { cpuRenderer().run(items, work); });
                      beside();
                      pooled.get();
                  });
}

namespace {

// 16384 x 16384: the CPU map alone takes some 12 bytes per output pixel, 3 GiB at this size.
constexpr int64_t kMaxCpuOutputPixels = int64_t(1) << 28;

// Runs job(renderer, width, height) when there is a laid-out rig (not before eng_load, after
// eng_clean or a failed load) at an output size the CPU stitch takes; 0 otherwise, and 0 when
// memory runs out (the map and the planes in the making are owned: they go with the exception).
template <typename Job>
int32_t onCpuRenderer(Job job)
{
    if (!rigLaidOut())
        return 0;
    const EngineContext &context = engineContext();
    if (static_cast<int64_t>(context.outputWidth) * context.outputHeight > kMaxCpuOutputPixels)
        return 0;
    try {
        return job(cpuRenderer(), context.outputWidth, context.outputHeight);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

}  // namespace

ORVALIS_API int32_t eng_renderCpu(const OrvalisFrame *frames, int32_t layout, float verticalScale, uint8_t *out)
{
    return onCpuRenderer([&](CpuRenderer &renderer, int width, int height) {
        return renderer.render(frames, width, height, layout, verticalScale, out);
    });
}

ORVALIS_API int32_t eng_prepareCpu(const OrvalisFrame *shapes, int32_t layout, float verticalScale)
{
    return onCpuRenderer([&](CpuRenderer &renderer, int width, int height) {
        return renderer.prepare(shapes, width, height, layout, verticalScale);
    });
}

ORVALIS_API int32_t eng_preferCpu(void)
{
    const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    if (!renderer)
        return 1;
    for (const char *software : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(renderer, software))
            return 1;
    return 0;
}
