// eng_load of a 4-camera Panotools-kind project: reading, coverage, layout and four remap tables.

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "headless_gl.h"

#include <EGL/egl.h>
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// One context for the whole process; another benchmark of this binary may have made it already.
bool ensureContext()
{
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        return true;
    static orvalis::HeadlessGl *context = nullptr;
    if (!context) {
        context = new orvalis::HeadlessGl;  // lives until the process ends, like a host's context
        if (!context->create()) {
            std::fprintf(stderr, "no GL context: %s\n", context->error().c_str());
            return false;
        }
        glewExperimental = GL_TRUE;
        glewInit();  // "no GLX display" under EGL, after loading the entry points
    }
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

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
    if (!ensureContext()) {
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

// Every benchmark file of this binary may bring its own main; this one is weak, so that any other
// file's main wins and the binary still links when this file is alone.
__attribute__((weak)) int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
