// What lens positions and a stitching distance cost: the project load of four 1920 x 1920 fisheyes
// with the lenses at the centre and 5 cm out with the scene at 1 m (the remap tables of lenses off
// the centre are computed texel by texel), one following of the seam distances (the search in the
// four bands and the tables it rebuilds), and the per-frame CPU stitch with and without the
// geometry (the same map lookups either way, so no cost per frame is expected), and the CPU stitch
// with flow seams against the blend.

#include "OrvalisEngine.h"
#include "bench_gl.h"
#include "bench_rig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrameSize = 1920;
constexpr int kOutputWidth = 3840, kOutputHeight = 1920;

struct ParallaxStage {
    bool ready = false;
    std::vector<uint8_t> nv12;
    std::vector<OrvalisFrame> frames;
    std::vector<uint8_t> out;
};

// Four frames of smooth texture (a correlation search needs structure larger than a pixel).
ParallaxStage &stage()
{
    static ParallaxStage s = [] {
        ParallaxStage made;
        if (!orvalis::bench::ensureGlContext())
            return made;
        eng_init();
        eng_setInOutput(kOutputWidth, kOutputHeight);
        const size_t pixels = static_cast<size_t>(kFrameSize) * kFrameSize, frameBytes = pixels * 3 / 2;
        made.nv12.resize(4 * frameBytes, 128);
        for (int i = 0; i < 4; ++i) {
            uint8_t *frame = made.nv12.data() + i * frameBytes;
            for (int y = 0; y < kFrameSize; ++y)
                for (int x = 0; x < kFrameSize; ++x)
                    frame[static_cast<size_t>(y) * kFrameSize + x] =
                        static_cast<uint8_t>(120 + 50 * std::sin(x * 0.05 + i) * std::cos(y * 0.037));
            made.frames.push_back({frame, frame + pixels, kFrameSize, kFrameSize, kFrameSize, kFrameSize});
        }
        made.out.resize(static_cast<size_t>(kOutputWidth) * kOutputHeight * 3 / 2);
        made.ready = true;
        return made;
    }();
    return s;
}

bool load(double radius, double distance)
{
    eng_setRigRadius(radius);
    eng_setStitchDistance(distance);
    int32_t result = 0;
    return orvalis::bench::loadQuarterTurnRig("parallax", kFrameSize, 200, -0.01, &result) &&
           result <= ENG_LOAD_WIDE_OVERLAP;
}

// range(0): 0 lenses at the centre, 1 lenses 5 cm out joined at 1 m.
void BM_LoadWithGeometry(benchmark::State &state)
{
    if (!stage().ready) {
        state.SkipWithError("no GL context");
        return;
    }
    eng_setThreads(4);
    for (auto _ : state)
        if (!load(state.range(0) ? 0.05 : 0.0, state.range(0) ? 1.0 : 0.0))
            state.SkipWithError("load failed");
}
BENCHMARK(BM_LoadWithGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FollowSeamDistances(benchmark::State &state)
{
    ParallaxStage &s = stage();
    if (!s.ready || !load(0.05, 0.0)) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    eng_setThreads(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(eng_followSeamDistances(s.frames.data()));
}
BENCHMARK(BM_FollowSeamDistances)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderCpuWithGeometry(benchmark::State &state)
{
    ParallaxStage &s = stage();
    if (!s.ready || !load(state.range(0) ? 0.05 : 0.0, state.range(0) ? 1.0 : 0.0)) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    eng_setThreads(4);
    eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());  // the map, once
    for (auto _ : state)
        eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());
}
BENCHMARK(BM_RenderCpuWithGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): SEAMS_BLEND or SEAMS_FLOW, on 4 threads, lenses at the centre.
void BM_RenderCpuSeams(benchmark::State &state)
{
    ParallaxStage &s = stage();
    if (!s.ready || !load(0.0, 0.0)) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    eng_setThreads(4);
    eng_setSeams(static_cast<int32_t>(state.range(0)));
    eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());
    for (auto _ : state)
        eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());
    eng_setSeams(SEAMS_BLEND);
}
BENCHMARK(BM_RenderCpuSeams)->Arg(SEAMS_BLEND)->Arg(SEAMS_FLOW)->Arg(SEAMS_BLEND)->Arg(SEAMS_FLOW)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
