// eng_load of a 4-camera Panotools-kind project: reading, coverage, layout and four remap tables.

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "bench_gl.h"
#include "bench_rig.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void BM_LoadFourCameraProject(benchmark::State &state)
{
    if (!orvalis::bench::ensureGlContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::string path = orvalis::bench::writeFourFisheyeProject("load");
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
