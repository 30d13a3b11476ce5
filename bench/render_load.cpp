// eng_load of four 1920 x 1920 fisheyes on T threads (eng_setThreads), as orvalis loads it: the
// coverage and every table's rows on the threads, each table uploaded while the next is computed.
// The single-core figure of the same project is bench_geometry's BM_LoadFourCameraProject.

#include "OrvalisEngine.h"
#include "bench_gl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The project of BM_LoadFourCameraProject: 190-degree full-frame fisheyes a quarter turn apart,
// with a little lens distortion and shift.
std::string writeProject()
{
    char directory[] = "/tmp/orvalis_bench_load_threads_XXXXXX";
    if (!mkdtemp(directory))
        return {};
    const std::string path = std::string(directory) + "/rig.pto";
    std::ofstream out(path);
    out << "p f2 w4096 h2048 v360\n";
    out << "i w1920 h1920 f3 v190 y0 p0 r0 a0.01 b-0.02 c0.005 d12 e-8\n";
    for (int yaw : {90, 180, 270})
        out << "i w1920 h1920 f3 v=0 y" << yaw << " p0 r0 a=0 b=0 c=0 d=0 e=0\n";
    return out ? path : std::string();
}

void BM_LoadFourCamerasOnThreads(benchmark::State &state)
{
    if (!orvalis::bench::ensureGlContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::string path = writeProject();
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
