// eng_load of four 1920 x 1920 fisheyes on T threads (eng_setThreads), as orvalis loads it: the
// coverage and every table's rows on the threads, each table uploaded while the next is computed.
// The single-core figure of the same project is bench_geometry's BM_LoadFourCameraProject.

#include "OrvalisEngine.h"
#include "bench_gl.h"
#include "bench_rig.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void BM_LoadFourCamerasOnThreads(benchmark::State &state)
{
    if (!orvalis::bench::ensureGlContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::string path = orvalis::bench::writeFourFisheyeProject("load_threads");
    if (path.empty()) {
        state.SkipWithError("cannot write the project");
        return;
    }
    eng_init();
    eng_setThreads(static_cast<int32_t>(state.range(0)));
    int32_t order[4] = {};
    for (auto _ : state) {
        if (eng_load(path.c_str(), 4, order) > ENG_LOAD_WIDE_OVERLAP) {
            state.SkipWithError("eng_load failed");
            break;
        }
        glFinish();  // the uploads are part of the load
    }
    eng_setThreads(1);
    eng_clean();
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}
BENCHMARK(BM_LoadFourCamerasOnThreads)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
