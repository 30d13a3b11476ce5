// The stitch's frame loop: each output frame's cameras moved to its moment, its exposure tracked,
// rendered (GL or CPU) and handed to the encoder, until the planned end, a camera's end or Ctrl-C.

#include "stitch/stitch_run.h"

#include "OrvalisEngine.h"
#include "output/output_colour.h"
#include "support/command_line.h"
#include "support/interrupt.h"
#include "support/progress.h"

#include <algorithm>

namespace orvalis::app {
namespace {

// Taken while the program starts (after the shared libraries are loaded): start-up is measured from here.
const RunClock::time_point processStart = RunClock::now();

// Moves every video to its frame of the output frame's time and hands it to the images it feeds;
// false when a video has no more frames, with *ended set to that video.
bool advanceCameras(std::vector<CameraClock> &clocks, const std::vector<int> &videoOfImage,
                    std::vector<uint32_t> &textures, double elapsed, int *ended)
{
    for (size_t v = 0; v < clocks.size(); ++v)
        if (!clocks[v].showAt(elapsed)) {
            *ended = static_cast<int>(v);
            return false;
        }
    const size_t n = videoOfImage.size();
    for (size_t i = 0; i < n; ++i) {
        textures[i] = clocks[videoOfImage[i]].luma();
        textures[n + i] = clocks[videoOfImage[i]].chroma();
    }
    return true;
}

// The stitched frame as RGBA rows top first, for the observer and the preview.
std::vector<uint8_t> stitchedPicture(const StitchRun &run)
{
    const StitchReport &report = run.report;
    return report.cpuRender ? rgbaFromNv12(run.picture.data(), report.width, report.height, run.outputBt709)
                            : readStitchedFrame(report.width, report.height);
}

// Output frame k's cameras on their frames; false at a camera's end.
bool fetchFrame(StitchRun &run, long k)
{
    auto t0 = RunClock::now();
    bool more = advanceCameras(run.clocks, run.sources.videoOfImage, run.textures,
                               (run.settings.firstFrame + k) / run.report.frameRate, &run.endedCamera) &&
                (!run.report.cpuRender || framesInMemory(run));
    run.report.decodeSeconds += secondsSince(t0);
    return more;
}

// With --distance auto, the seams' distances follow the scene a few times a second (the engine
// does nothing for a rig whose lenses all sit at the centre); true when any was measured.
bool followDistance(StitchRun &run, long k)
{
    constexpr long kFollowEvery = 10;
    if (!run.settings.geometry.follow || k % kFollowEvery != 0 || run.frames.size() != static_cast<size_t>(run.n))
        return false;
    // The GL render's decoders keep their frames in memory too.
    if (!run.report.cpuRender && !framesInMemory(run))
        return false;
    return eng_followSeamDistances(run.frames.data()) > 0;
}

void renderFrame(StitchRun &run, long k)
{
    const StitchSettings &settings = run.settings;
    StitchReport &report = run.report;
    auto t1 = RunClock::now();
    trackExposure(run, k);
    const bool followed = followDistance(run, k);
    if (!report.cpuRender)
        eng_render(run.textures.data(), settings.layout, -1.0f);
    // Frame 0 was stitched as the CPU render started, before any exposure or distance was set.
    else if ((k > 0 || run.exposure != "none" || followed) &&
             eng_renderCpu(run.frames.data(), settings.layout, -1.0f, run.picture.data()) == 0)
        throw CommandError("the CPU render could not stitch frame " + std::to_string(k));
    report.renderSeconds += secondsSince(t1);
    if (settings.frameObserver) {
        auto t = RunClock::now();
        settings.frameObserver(k, report.width, report.height, [&run] { return stitchedPicture(run); });
        report.observerSeconds += secondsSince(t);
    }
    if (run.preview && k == run.previewFrame)
        run.previewPixels = stitchedPicture(run);
}

void writeFrame(StitchRun &run, long k)
{
    StitchReport &report = run.report;
    auto t2 = RunClock::now();
    int32_t accepted = report.cpuRender ? encodeFrame(run.picture.data()) : encode();
    report.encodeSeconds += secondsSince(t2);
    if (!accepted)
        throw CommandError(writeFailureText(run.settings.output, "the encoder refused frame " + std::to_string(k)));
    if (k == 0)
        report.firstFrameSeconds = secondsSince(processStart);
    report.framesWritten = k + 1;
}

}  // namespace

void runFrames(StitchRun &run)
{
    StitchReport &report = run.report;
    run.previewFrame = std::min(std::max(0L, run.settings.previewFrame), run.total - 1);
    if (interruptRequested())
        throw Interrupted("interrupted before the first frame; no output");
    Progress progress(run.total, run.settings.quiet, run.settings.logEvery);
    auto loopStart = RunClock::now();
    for (long k = 0; k < run.total; ++k) {
        if (k > 0 && !fetchFrame(run, k))
            break;
        renderFrame(run, k);
        writeFrame(run, k);
        progress.update(report.framesWritten);
        if (interruptRequested()) {
            report.interrupted = true;
            break;
        }
    }
    report.seconds = secondsSince(loopStart);
    progress.finish(report.framesWritten);
    if (report.framesWritten == 0)
        throw Interrupted("interrupted before any frame was written; no output");
}

}  // namespace orvalis::app
