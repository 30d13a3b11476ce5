/*
 * Decides between the CPU and GPU stitch, counts the processors available to it, and converts its
 * NV12 pictures to RGBA.
 */
#include "inputs/cpu_render.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace orvalis::app {

RenderPath renderPathFromName(const std::string &name)
{
    if (name == "auto")
        return RenderPath::Auto;
    if (name == "gpu")
        return RenderPath::Gpu;
    if (name == "cpu")
        return RenderPath::Cpu;
    throw UsageError("unknown renderer '" + name + "' (gpu, cpu, auto)");
}

// The engine is asked only for Auto; an explicit choice settles it without that call.
bool chooseCpu(RenderPath path) { return path == RenderPath::Cpu || (path == RenderPath::Auto && eng_preferCpu()); }

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // Reached when the affinity cannot be read. hardware_concurrency may answer 0, hence the
    // minimum of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Expects tightly packed rows and an even width: a full luma plane, then U and V interleaved at
// half size, so each 2x2 block of pixels shares one pair.
std::vector<uint8_t> rgbaFromNv12(const uint8_t *nv12, int width, int height, bool bt709)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    const uint8_t *chroma = nv12 + static_cast<size_t>(width) * height;
    // Adding 0.5 rounds to nearest, and the clamp must precede the cast, as converting an
    // out-of-range double is undefined.
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
    // Limited range: luma 219 steps, chroma 224, with the matrix's luma weights.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const double luma = 255.0 / 219.0, chromaScale = 255.0 / 224.0;
    const double crRed = 2 * (1 - kr) * chromaScale, cbBlue = 2 * (1 - kb) * chromaScale;
    // Green follows from the other two, because the weighted sum of red, green and blue must give
    // back the luma.
    const double cbGreen = -cbBlue * kb / kg, crGreen = -crRed * kr / kg;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Luma 16 becomes 0 and 235 becomes 1.0; 126 gives 110 / 219, about 0.502, which byte
            // turns into 128.
            const double y = luma * (nv12[static_cast<size_t>(r) * width + c] - 16.0) / 255.0;
            const uint8_t *uv = chroma + (static_cast<size_t>(r / 2) * (width / 2) + c / 2) * 2;
            const double u = (uv[0] - 128.0) / 255.0, v = (uv[1] - 128.0) / 255.0;
            uint8_t *p = &rgba[(static_cast<size_t>(r) * width + c) * 4];
            p[0] = byte(y + crRed * v);
            p[1] = byte(y + cbGreen * u + crGreen * v);
            p[2] = byte(y + cbBlue * u);
            p[3] = 255;
        }
    return rgba;
}

}  // namespace orvalis::app
