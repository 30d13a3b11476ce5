// The output turn's cost: one stitch of four 1920 x 1920 fisheyes into a 3840 x 1920 mono panorama,
// unturned (0) and turned by a small shake-sized rotation (1), on GL and on the CPU (4 threads).
// The turned frames change the angles every iteration, as a stabilised run does.

#include "OrvalisEngine.h"
#include "bench_gl.h"
#include "bench_rig.h"
#include "render/cpu_rotation.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrameSize = 1920;
constexpr int kOutputWidth = 3840, kOutputHeight = 1920;

struct TurnStage {
    bool ready = false;
    std::vector<uint32_t> textures;
    std::vector<uint8_t> nv12;
    std::vector<OrvalisFrame> frames;
    std::vector<uint8_t> out;
};

TurnStage &turnStage()
{
    static TurnStage s = [] {
        TurnStage made;
        if (!orvalis::bench::ensureGlContext())
            return made;
        eng_init();
        eng_setInOutput(kOutputWidth, kOutputHeight);
        int32_t result = 0;
        if (!orvalis::bench::loadQuarterTurnRig("turn", kFrameSize, 190, -0.02, &result) ||
            result > ENG_LOAD_WIDE_OVERLAP)
            return made;
        made.textures = orvalis::bench::patternFrameTextures(kFrameSize);
        const std::vector<uint8_t> blank(size_t(kOutputWidth) * kOutputHeight * 4);
        made.textures.push_back(orvalis::bench::makeTexture(GL_RGBA, kOutputWidth, kOutputHeight, blank));
        const size_t pixels = static_cast<size_t>(kFrameSize) * kFrameSize;
        made.nv12.resize(4 * pixels * 3 / 2);
        for (size_t i = 0; i < made.nv12.size(); ++i)
            made.nv12[i] = static_cast<uint8_t>(16 + (i * 7 + i / kFrameSize * 13) % 220);
        for (int i = 0; i < 4; ++i) {
            const uint8_t *frame = made.nv12.data() + i * pixels * 3 / 2;
            made.frames.push_back({frame, frame + pixels, kFrameSize, kFrameSize, kFrameSize, kFrameSize});
        }
        made.out.resize(static_cast<size_t>(kOutputWidth) * kOutputHeight * 3 / 2);
        made.ready = true;
        return made;
    }();
    return s;
}

void shake(int64_t frame)
{
    const double t = static_cast<double>(frame);
    eng_setOutputRotation(2 * std::sin(t * 0.7), 1.5 * std::sin(t * 1.3), std::sin(t * 2.1));
}

void BM_RenderTurnGl(benchmark::State &state)
{
    TurnStage &s = turnStage();
    if (!s.ready) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    const bool turned = state.range(0) != 0;
    int64_t frame = 0;
    eng_setOutputRotation(0, 0, 0);
    for (auto _ : state) {
        if (turned)
            shake(++frame);
        eng_render(s.textures.data(), LAYOUT_MONO, 1.0f);
    }
    eng_setOutputRotation(0, 0, 0);
    state.SetLabel(turned ? "turned" : "unturned");
}
BENCHMARK(BM_RenderTurnGl)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderTurnCpu(benchmark::State &state)
{
    TurnStage &s = turnStage();
    if (!s.ready) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    const bool turned = state.range(0) != 0;
    eng_setThreads(4);
    eng_setOutputRotation(0, 0, 0);
    eng_renderCpu(s.frames.data(), LAYOUT_MONO, 1.0f, s.out.data());  // the map, once
    int64_t frame = 0;
    for (auto _ : state) {
        if (turned)
            shake(++frame);
        eng_renderCpu(s.frames.data(), LAYOUT_MONO, 1.0f, s.out.data());
    }
    eng_setOutputRotation(0, 0, 0);
    state.SetLabel(turned ? "turned" : "unturned");
}
BENCHMARK(BM_RenderTurnCpu)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The CPU turn pass alone on a 3840 x 1920 NV12 picture, on 1 and 4 threads.
void BM_TurnPassCpu(benchmark::State &state)
{
    const size_t bytes = static_cast<size_t>(kOutputWidth) * kOutputHeight * 3 / 2;
    std::vector<uint8_t> in(bytes), out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        in[i] = static_cast<uint8_t>(16 + (i * 7 + i / kOutputWidth * 13) % 220);
    orvalis::WorkerPool pool;
    pool.setThreads(static_cast<int>(state.range(0)));
    const orvalis::Rotation turn = orvalis::rotationFromAngles(0.03, -0.02, 0.01);
    for (auto _ : state)
        orvalis::turnNv12(turn, in.data(), out.data(), kOutputWidth, kOutputHeight, LAYOUT_MONO, 1.0f, pool);
}
BENCHMARK(BM_TurnPassCpu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// What a run that tracks as it stitches adds per frame: the tracker fed the unturned 3840 x 1920
// stitch (reduced inside to 960 x 480), the frames alternating between two stitches of the
// pattern a small turn apart so every frame tracks a real motion.
void BM_TrackStitchedFrame(benchmark::State &state)
{
    TurnStage &s = turnStage();
    if (!s.ready) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    eng_setThreads(4);
    std::vector<uint8_t> a(s.out.size()), b(s.out.size());
    eng_setOutputRotation(0, 0, 0);
    eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, a.data());
    eng_setOutputRotation(0.3, -0.2, 0.1);
    eng_renderCpu(s.frames.data(), LAYOUT_MONO, -1.0f, b.data());
    eng_setOutputRotation(0, 0, 0);
    eng_resetRotationTrack();
    int64_t frame = 0;
    double angles[3];
    for (auto _ : state) {
        const std::vector<uint8_t> &picture = (frame++ % 2) ? b : a;
        benchmark::DoNotOptimize(eng_trackRotation(picture.data(), kOutputWidth, kOutputHeight, kOutputWidth, angles));
    }
    eng_resetRotationTrack();
}
BENCHMARK(BM_TrackStitchedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
