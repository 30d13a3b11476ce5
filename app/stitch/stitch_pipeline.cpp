// The stitch from camera files to a panorama video, as a sequence of stages (stitch_run.h)
// through the engine's exports in their documented order.

#include "stitch/stitch_pipeline.h"

#include "OrvalisEngine.h"
#include "inputs/project_summary.h"
#include "stitch/stitch_run.h"
#include "support/command_line.h"
#include "support/interrupt.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <future>

namespace orvalis::app {

double outputRateOf(const StitchSettings &settings, double inputRate)
{
    if (settings.rate.chosen())
        return settings.rate.fps();
    return settings.halfRate ? inputRate / 2 : inputRate;
}

// Frames the cameras can all deliver from their starts, at the output rate.
long plannedFrames(const StitchSettings &settings, const std::vector<double> &starts, double inputRate)
{
    double available = 1e30;
    for (size_t i = 0; i < starts.size(); ++i) {
        double duration = getVideoDuration(static_cast<int32_t>(i));
        if (duration > 0)
            available = std::min(available, duration - starts[i]);
    }
    bool known = available < 1e29;
    // Without a length the loop runs until a camera ends, within the limits the user gave.
    if (!known && settings.duration < 0 && settings.frameLimit < 0)
        throw CommandError("none of the videos says how long it is; give --duration or --frames");
    const double outputRate = outputRateOf(settings, inputRate);
    long frames = known ? static_cast<long>(std::floor(available * inputRate + 1e-6)) : LONG_MAX;
    if (settings.halfRate && known)
        frames = (frames + 1) / 2;
    // At a chosen rate, output frame k stands at k / rate: those before the shortest camera's end
    // (the margin keeps a float duration's rounding from adding a frame past it).
    if (settings.rate.chosen() && known)
        frames = std::max(0L, static_cast<long>(std::ceil(available * outputRate - 1e-3)));
    if (known)
        frames -= settings.firstFrame;
    if (settings.duration >= 0)
        frames = std::min(frames, std::max(1L, static_cast<long>(std::lround(settings.duration * outputRate))));
    if (settings.frameLimit >= 0)
        frames = std::min(frames, settings.frameLimit);
    return frames;
}

// The default frame size for a project and layout.
void defaultOutputSize(const ProjectSummary &project, int layout, int *width, int *height)
{
    // The panorama the project was made for, else what the cameras can fill.
    int w = 0, h = 0;
    if (!projectPanoramaSize(project, &w, &h)) {
        const int fill = fillableOutputWidth(project);
        w = fill > 0 ? fill : 3840;
    }
    *width = w;
    // Top-bottom keeps each eye at 2:1; side by side halves each eye's width, as players expect.
    *height = layout == LAYOUT_TOP_BOTTOM ? w : w / 2;
}

namespace {

// The passes the GL render ran, with their GPU times per frame.
std::vector<PassTime> passTimes()
{
    std::vector<PassTime> passes;
    const char *name = nullptr;
    PassTime pass;
    for (int32_t k = 0; eng_getPassProfile(k, &name, &pass.meanMs, &pass.worstMs, &pass.frames) == 1; ++k) {
        pass.name = name;
        if (pass.frames > 0 && pass.worstMs > 0)
            passes.push_back(pass);
    }
    return passes;
}

}  // namespace

StitchReport runStitch(const StitchSettings &settings)
{
    watchForInterrupt();
    StitchRun run(settings);
    StageLog &stages = run.stages;
    stages.run("inputs", [&] { resolveInputs(run); });
    stages.run("platform", [&] { startPlatform(run); });
    stages.run("engine", [&] { loadEngine(run); });
    {
        // The CPU stitch's map is built while the decoders open and the offsets are measured.
        // Declared after the run, it is waited for before anything of the run is torn down.
        std::future<void> map;
        if (chooseCpu(settings.render))
            map = prepareCpuMap(run);
        stages.run("decoders", [&] { openDecoders(run); });
        if (map.valid())
            map.get();
    }
    stages.run("alignment", [&] { alignRun(run); });
    // The encoder of a CPU stitch opens beside its first frame, which builds the map: it needs
    // nothing of that frame but that the CPU stitch takes the rig, which is checked after. Declared
    // after the run, the open is waited for before anything of the run is torn down.
    std::future<void> encoderOpen;
    if (chooseCpu(settings.render))
        encoderOpen = std::async(std::launch::async, [&run] {
            run.stages.run("encoder", [&run] { openEncoder(run, ENCODER_INPUT_NV12); });
        });
    stages.run("render start", [&] { startRender(run); });
    stages.run("exposure", [&] { setUpExposure(run); });
    if (encoderOpen.valid())
        encoderOpen.get();
    if (!run.report.cpuRender) {
        // The GL render's encoder reads the framebuffer instead.
        run.encoder.reset();
        stages.run("encoder", [&] { openEncoder(run, ENCODER_INPUT_RGB32); });
    }
    announceExposure(run);
    const bool profiled = settings.profile && !run.report.cpuRender;
    if (profiled)
        eng_setProfiling(1);
    runFrames(run);
    if (profiled) {
        run.report.passes = passTimes();
        eng_setProfiling(0);
    }
    finishRun(run);
    return run.report;
}

}  // namespace orvalis::app
