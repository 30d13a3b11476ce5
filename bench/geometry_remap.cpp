// Load-time costs of the lens model: one camera's 2048 x 2048 remap table (computed, and
// computed plus uploaded) and its coverage measurement.

#include "geometry/camera.h"
#include "geometry/image_mapping.h"
#include "geometry/layout.h"
#include "geometry/lens.h"
#include "bench_gl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace orvalis;

// One camera of a real four-camera rig of 8 mm circular fisheyes, laid out as a load leaves it.
std::unique_ptr<Camera> rigCamera()
{
    // Cameras generate texture names, so a context must be current before any of them exists.
    orvalis::bench::ensureGlContext();
    auto camera = std::make_unique<Camera>();
    camera->width = 4000;
    camera->height = 6000;
    camera->yaw = 45.33 * pi / 180;
    camera->pitch = 7.85 * pi / 180;
    camera->roll = -0.019 * pi / 180;
    camera->distA = -0.05503476132575054;
    camera->distB = -0.03023872528383771;
    camera->distC = -0.008549406498178917;
    buildRadiusTable(*camera);
    camera->angleToRadius = 360 / (169.193592521888 * pi);
    applyCircularMapping(*camera, {-828, 4829, 172, 5829});
    camera->shiftX = -31.96103385493756;  // pixels, as the project gives them
    camera->shiftY = 113.3786068231683;
    prepareCamera(*camera, 4);
    return camera;
}

void BM_ComputeRemapTable(benchmark::State &state)
{
    auto camera = rigCamera();
    std::vector<uint32_t> words(static_cast<size_t>(kRemapSize) * kRemapSize);
    for (auto _ : state) {
        computeRemapTable(*camera, words.data());
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRemapSize * kRemapSize);
}
BENCHMARK(BM_ComputeRemapTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildRemapTexture(benchmark::State &state)
{
    auto camera = rigCamera();
    for (auto _ : state) {
        if (!buildRemapTexture(*camera))
            state.SkipWithError("no memory for the remap table");
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kRemapSize * kRemapSize);
}
BENCHMARK(BM_BuildRemapTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureCoverage(benchmark::State &state)
{
    auto camera = rigCamera();
    for (auto _ : state) {
        measureCoverage(*camera);
        benchmark::DoNotOptimize(camera->lonSpan);
    }
}
BENCHMARK(BM_MeasureCoverage)->Unit(benchmark::kMillisecond);

}  // namespace
