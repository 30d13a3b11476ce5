// The CPU stitch's exports: they find the stitch in the engine context and hand it the output's size.
#include "OrvalisEngine.h"
#include "geometry/load_threads.h"
#include "render/engine_context.h"

#include <GL/glew.h>

#include <cstring>

using namespace orvalis;

ORVALIS_API void eng_setThreads(int32_t count)
{
    cpuRenderer().setThreads(count);
    // eng_load shares the pool: its remap rows and cameras' coverage spread over the same threads.
    setLoadRunner([](int64_t items, const RangeWork &work) { cpuRenderer().run(items, work); });
}

ORVALIS_API int32_t eng_renderCpu(const OrvalisFrame *frames, int32_t layout, float verticalScale, uint8_t *out)
{
    const EngineContext &context = engineContext();
    return cpuRenderer().render(frames, context.outputWidth, context.outputHeight, layout, verticalScale, out);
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
