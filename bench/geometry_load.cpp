// eng_load of a 4-camera Panotools-kind project: reading, coverage, layout and four remap tables.

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "bench_gl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Four 180-degree full-frame fisheyes a quarter turn apart, with a little lens distortion and shift.
std::string writeFourCameraProject()
{
    char directory[] = "/tmp/orvalis_bench_load_XXXXXX";
    if (!mkdtemp(directory))
        return {};
    const std::string path = std::string(directory) + "/rig.pto";
    std::ofstream out(path);
    out << "p f2 w4096 h2048 v360\n";
    out << "i w1920 h1920 f3 v190 y0 p0 r0 a0.01 b-0.02 c0.005 d12 e-8\n";
    for (int yaw : {90, 180, 270})
        out << "i w1920 h1920 f3 v=0 y" << yaw << " p0 r0 a=0 b=0 c=0 d=0 e=0\n";
    return path;
}

void BM_LoadFourCameraProject(benchmark::State &state)
{
    if (!orvalis::bench::ensureGlContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::string path = writeFourCameraProject();
    if (path.empty()) {
        state.SkipWithError("cannot write the project");
        return;
    }
    int32_t order[4] = {};
    for (auto _ : state) {
        const int32_t result = eng_load(path.c_str(), 4, order);
        if (result > ENG_LOAD_WIDE_OVERLAP) {
            state.SkipWithError("eng_load failed");
            break;
        }
        glFinish();  // the uploads are part of the load
    }
    orvalis::releaseRig();
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}
BENCHMARK(BM_LoadFourCameraProject)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
