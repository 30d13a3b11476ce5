// One eng_renderCpu of the dual-fisheye-3840 project (one 3840 x 1920 frame holding both lenses)
// into a 3840 x 1920 NV12 panorama, on 1, 2 and 15 threads, in the fixed intermediate's bands
// (S 0) and in those of the intermediate sized to the output, as orvalis asks (S 1).

#include "OrvalisEngine.h"
#include "bench_gl.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 1920;

struct DualStage {
    bool ready = false;
    std::vector<uint8_t> nv12;
    std::vector<OrvalisFrame> frames;
    std::vector<uint8_t> out;
};

DualStage &dualStage()
{
    static DualStage s = [] {
        DualStage made;
        if (!orvalis::bench::ensureGlContext())
            return made;
        eng_init();
        eng_setInOutput(kWidth, kHeight);
        const std::string project = std::string(ORVALIS_SOURCE_DIR) + "/tests/fixtures/projects/dual-fisheye-3840.pto";
        int32_t order[2] = {};
        if (eng_load(project.c_str(), 2, order) > ENG_LOAD_WIDE_OVERLAP)
            return made;
        const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
        made.nv12.resize(pixels * 3 / 2);
        for (size_t i = 0; i < made.nv12.size(); ++i)
            made.nv12[i] = static_cast<uint8_t>(16 + (i * 7 + i / kWidth * 13) % 220);
        for (int i = 0; i < 2; ++i)
            made.frames.push_back({made.nv12.data(), made.nv12.data() + pixels, kWidth, kHeight, kWidth, kWidth});
        made.out.resize(pixels * 3 / 2);
        made.ready = true;
        return made;
    }();
    return s;
}

void BM_RenderCpuDualFisheye(benchmark::State &state)
{
    DualStage &s = dualStage();
    if (!s.ready) {
        state.SkipWithError("no GL context or project");
        return;
    }
    eng_setThreads(static_cast<int32_t>(state.range(0)));
    eng_setIntermediateSizing(static_cast<int32_t>(state.range(1)), 0);
    eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());  // the map, once
    for (auto _ : state)
        eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());
    eng_setIntermediateSizing(0, 0);
}
BENCHMARK(BM_RenderCpuDualFisheye)
    ->ArgsProduct({{1, 2, 15}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
