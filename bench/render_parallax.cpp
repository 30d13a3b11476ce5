// What lens positions, a stitching distance and flow seams cost: the project load of four
// 1920 x 1920 fisheyes with the lenses at the centre and 5 cm out with the scene at 1 m (the remap
// tables of lenses off the centre are computed texel by texel), one following of the seam
// distances (the search in the four bands and the tables it rebuilds), the per-frame CPU stitch
// with and without the geometry (the same map lookups either way), and the CPU stitch of 3840 x
// 1920 with flow seams against the blend: on a scene at two depths (a ball near each seam in
// front of a far background, the flow made where the balls are), on a near scene everywhere (the
// flow made all along every band) and on four unrelated pictures (the flow found untrustworthy).

#include "OrvalisEngine.h"
#include "bench_gl.h"
#include "bench_rig.h"
#include "geometry/camera.h"
#include "geometry/lens.h"
#include "two_depth_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kFrameSize = 1920;
constexpr int kOutputWidth = 3840, kOutputHeight = 1920;
constexpr double kRadius = 0.05;

struct Frames {
    std::vector<uint8_t> nv12;
    std::vector<OrvalisFrame> frames;
};

struct ParallaxStage {
    bool ready = false;
    Frames pattern;  // smooth texture, unrelated between the cameras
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
        made.pattern.nv12.resize(4 * frameBytes, 128);
        for (int i = 0; i < 4; ++i) {
            uint8_t *frame = made.pattern.nv12.data() + i * frameBytes;
            for (int y = 0; y < kFrameSize; ++y)
                for (int x = 0; x < kFrameSize; ++x)
                    frame[static_cast<size_t>(y) * kFrameSize + x] =
                        static_cast<uint8_t>(120 + 50 * std::sin(x * 0.05 + i) * std::cos(y * 0.037));
            made.pattern.frames.push_back({frame, frame + pixels, kFrameSize, kFrameSize, kFrameSize, kFrameSize});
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

// The direction a pixel centre of the camera sees (the inverse of its lens, no pitch or roll).
void directionOf(const orvalis::Camera &c, double x, double y, double *lon, double *lat)
{
    const double X = (x - c.centerX) / c.scaleX - c.shiftX, Y = (y - c.centerY) / c.scaleY - c.shiftY;
    const double R = std::hypot(X, Y);
    const double angle = orvalis::idealRadius(c, R) / c.angleToRadius;
    const double s = R > 0 ? std::sin(angle) * X / R : 0, v = R > 0 ? std::sin(angle) * Y / R : 0;
    const double f = std::cos(angle);
    *lon = c.yaw + std::atan2(s, f);
    *lat = std::atan2(v, std::hypot(s, f));
}

// The loaded rig's frames of the scene, each painted from kRadius out along its axis.
Frames paintScene(const orvalis::test::TwoDepthScene &scene)
{
    Frames made;
    const size_t pixels = static_cast<size_t>(kFrameSize) * kFrameSize, frameBytes = pixels * 3 / 2;
    made.nv12.resize(4 * frameBytes, 128);
    for (int i = 0; i < 4; ++i) {
        const orvalis::Camera &camera = orvalis::cameras[i];
        const double position[3] = {kRadius * std::sin(camera.yaw), 0, kRadius * std::cos(camera.yaw)};
        uint8_t *frame = made.nv12.data() + i * frameBytes;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int row = t; row < kFrameSize; row += 4)
                    for (int col = 0; col < kFrameSize; ++col) {
                        double lon, lat, y, u, v;
                        directionOf(camera, (col + 0.5) / kFrameSize, (row + 0.5) / kFrameSize, &lon, &lat);
                        orvalis::test::twoDepthColour(scene, position, lon, lat, &y, &u, &v);
                        frame[static_cast<size_t>(row) * kFrameSize + col] =
                            static_cast<uint8_t>(std::clamp(std::lround(y), 0L, 255L));
                        if (row % 2 == 0 && col % 2 == 0) {
                            uint8_t *chroma = frame + pixels + static_cast<size_t>(row / 2) * kFrameSize + col;
                            chroma[0] = static_cast<uint8_t>(std::clamp(std::lround(u), 0L, 255L));
                            chroma[1] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
                        }
                    }
            });
        for (auto &thread : threads)
            thread.join();
        made.frames.push_back({frame, frame + pixels, kFrameSize, kFrameSize, kFrameSize, kFrameSize});
    }
    return made;
}

// The rig 5 cm out, its seams' distances followed once from the frames: a ball across each seam
// in front of a background 10 m away (0), or the background alone 1 m away with the rig joined
// far (1).
const Frames *sceneFrames(int which)
{
    static Frames frames[2];
    static bool painted[2] = {false, false};
    if (!stage().ready || !load(kRadius, 0.0))
        return nullptr;
    if (!painted[which]) {
        std::vector<double> seams;
        for (int i = 0; i < orvalis::cameraCount; ++i)
            seams.push_back(orvalis::cameras[i].yaw + orvalis::cameras[i].nextSeam[0]);
        orvalis::test::TwoDepthScene scene = orvalis::test::ballsAcrossSeams(seams);
        if (which == 1) {
            scene.balls.clear();
            scene.farDistance = 1.0;
        }
        frames[which] = paintScene(scene);
        painted[which] = true;
    }
    if (which == 0)
        eng_followSeamDistances(frames[which].frames.data());
    return &frames[which];
}

// range(0): lenses at the centre (0) or 5 cm out joined at 1 m (1).
void BM_LoadWithGeometry(benchmark::State &state)
{
    if (!stage().ready) {
        state.SkipWithError("no GL context");
        return;
    }
    eng_setThreads(4);
    for (auto _ : state)
        if (!load(state.range(0) ? kRadius : 0.0, state.range(0) ? 1.0 : 0.0))
            state.SkipWithError("load failed");
}
BENCHMARK(BM_LoadWithGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FollowSeamDistances(benchmark::State &state)
{
    ParallaxStage &s = stage();
    if (!s.ready || !load(kRadius, 0.0)) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    eng_setThreads(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(eng_followSeamDistances(s.pattern.frames.data()));
}
BENCHMARK(BM_FollowSeamDistances)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): lenses at the centre (0) or 5 cm out joined at 1 m (1), seams blended.
void BM_RenderCpuWithGeometry(benchmark::State &state)
{
    ParallaxStage &s = stage();
    if (!s.ready || !load(state.range(0) ? kRadius : 0.0, state.range(0) ? 1.0 : 0.0)) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    eng_setThreads(4);
    eng_setSeams(SEAMS_BLEND);
    eng_renderCpu(s.pattern.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());  // the map, once
    for (auto _ : state)
        eng_renderCpu(s.pattern.frames.data(), LAYOUT_MONO, -1.0f, s.out.data());
    eng_setSeams(SEAMS_AUTO);
}
BENCHMARK(BM_RenderCpuWithGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): SEAMS_BLEND or SEAMS_FLOW; range(1): the scene, two depths (0), near everywhere (1) or
// unrelated pictures on a rig with its lenses at the centre (2); range(2): threads. Blend and flow
// alternate, as the machine's load drifts; one thread gives the work done, without the waits of
// a shared machine's threads.
void BM_RenderCpuSeams(benchmark::State &state)
{
    ParallaxStage &s = stage();
    const int scene = static_cast<int>(state.range(1));
    const Frames *frames = scene == 2 ? (s.ready && load(0.0, 0.0) ? &s.pattern : nullptr) : sceneFrames(scene);
    if (!frames) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    eng_setThreads(static_cast<int32_t>(state.range(2)));
    eng_setSeams(static_cast<int32_t>(state.range(0)));
    eng_renderCpu(frames->frames.data(), LAYOUT_MONO, -1.0f, s.out.data());
    for (auto _ : state)
        eng_renderCpu(frames->frames.data(), LAYOUT_MONO, -1.0f, s.out.data());
    eng_setSeams(SEAMS_AUTO);
}
void seamsArguments(benchmark::internal::Benchmark *b)
{
    for (int threads : {4, 1})
        for (int scene = 0; scene < 3; ++scene)
            for (int round = 0; round < 2; ++round)
                for (int mode : {SEAMS_BLEND, SEAMS_FLOW})
                    b->Args({mode, scene, threads});
}
BENCHMARK(BM_RenderCpuSeams)->Apply(seamsArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
