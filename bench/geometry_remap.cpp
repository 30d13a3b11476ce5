// Load-time costs of the lens model: one camera's 2048 x 2048 remap table (computed, and
// computed plus uploaded) and its coverage measurement.

#include "geometry/camera.h"
#include "geometry/image_mapping.h"
#include "geometry/layout.h"
#include "geometry/lens.h"
#include "bench_gl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cmath>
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

// The reference of the one above: every texel evaluated on its own, all its trigonometry included.
void BM_DirectRemapTable(benchmark::State &state)
{
    auto camera = rigCamera();
    const Camera &c = *camera;
    std::vector<uint32_t> words(static_cast<size_t>(kRemapSize) * kRemapSize);
    auto fraction = [](double v) { return static_cast<uint32_t>(std::fmin(std::fmax(v, 0.0), 1.0) * 65535); };
    for (auto _ : state) {
        for (int i = 0; i < kRemapSize; ++i) {
            for (int j = 0; j < kRemapSize; ++j) {
                const double lambda = (j + 0.5) * c.lonSpan / kRemapSize - c.lonSpan / 2;
                const double phi = c.latMin + (c.latMax - c.latMin) * (i + 0.5) / kRemapSize;
                const double U = std::cos(c.pitch) * std::tan(phi) - std::sin(c.pitch) * std::cos(lambda);
                const double S = std::cos(c.roll) * std::sin(lambda) - std::sin(c.roll) * U;
                const double V = std::cos(c.roll) * U + std::sin(c.roll) * std::sin(lambda);
                const double F = std::cos(c.pitch) * std::cos(lambda) + std::sin(c.pitch) * std::tan(phi);
                const double q = std::sqrt(S * S + V * V);
                const double R = lensPolynomial(c, std::atan2(q, F) * c.angleToRadius);
                const double X = q == 0 ? c.shiftX : R * S / q + c.shiftX;
                const double Y = q == 0 ? c.shiftY : R * V / q + c.shiftY;
                words[static_cast<size_t>(i) * kRemapSize + j] =
                    fraction(X * c.scaleX + c.centerX) << 16 | fraction(Y * c.scaleY + c.centerY);
            }
        }
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRemapSize * kRemapSize);
}
BENCHMARK(BM_DirectRemapTable)->Unit(benchmark::kMillisecond)->UseRealTime();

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
