// Render time per frame with the fixed 2048 x 2048 intermediate against the intermediate sized to
// the output, at 3840 and 7680 wide: four 200-degree fisheyes of 3072 x 3072, mono layout.

#include "OrvalisEngine.h"
#include "bench_gl.h"
#include "bench_rig.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFrameSize = 3072;

// The loaded rig and its frames: [luma 0..3, chroma 0..3]; output textures are made per size.
struct Stage {
    bool ready = false;
    std::vector<uint32_t> frames;
    std::map<int, GLuint> outputs;
};

Stage &stage()
{
    static Stage s = [] {
        Stage made;
        if (!orvalis::bench::ensureGlContext())
            return made;
        eng_init();
        int32_t result = 0;
        if (!orvalis::bench::loadQuarterTurnRig("intermediate", kFrameSize, 200, -0.01, &result))
            return made;
        if (result > ENG_LOAD_WIDE_OVERLAP)
            return made;
        made.frames = orvalis::bench::patternFrameTextures(kFrameSize);
        made.ready = true;
        return made;
    }();
    return s;
}

// Arguments: output width (height half of it), and 0 for the fixed intermediate or 1 for sized.
void BM_RenderIntermediate(benchmark::State &state)
{
    Stage &s = stage();
    if (!s.ready) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    const int width = static_cast<int>(state.range(0)), height = width / 2;
    GLuint &output = s.outputs[width];
    if (output == 0)
        output = orvalis::bench::makeTexture(GL_RGBA, width, height, std::vector<uint8_t>(size_t(width) * height * 4));
    std::vector<uint32_t> textures = s.frames;
    textures.push_back(output);
    eng_setInOutput(width, height);
    eng_setIntermediateSizing(static_cast<int32_t>(state.range(1)), 0);
    eng_render(textures.data(), LAYOUT_MONO, 1.0f);  // sizes the intermediate outside the timing
    for (auto _ : state)
        eng_render(textures.data(), LAYOUT_MONO, 1.0f);
    state.SetLabel(std::to_string(width) + (state.range(1) ? " sized" : " fixed 2048"));
}
BENCHMARK(BM_RenderIntermediate)
    ->Args({3840, 0})
    ->Args({3840, 1})
    ->Args({7680, 0})
    ->Args({7680, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
