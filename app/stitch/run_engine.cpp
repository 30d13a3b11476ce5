// The stitch's middle stages: the engine loaded with the project, the cameras on their first
// frames, and the render (GL, or the CPU stitch with its map built on frame 0) ready to start.

#include "stitch/stitch_run.h"

#include "OrvalisEngine.h"
#include "inputs/cpu_render.h"
#include "output/output_colour.h"
#include "stitch/orientation_option.h"
#include "stitch/segment_seek.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/text.h"

#include <cmath>

namespace orvalis::app {
namespace {

// Mismatches that still stitch but probably are not what the user meant.
void noteMismatches(const StitchSettings &settings, const ProjectSummary &project, const CameraSources &sources,
                    const std::vector<VideoInput> &videos, double outputRate)
{
    // Another shape is stretched to the image's: said even under --quiet.
    for (size_t i = 0; i < sources.videoOfImage.size() && i < project.images.size(); ++i) {
        const MediaInfo &media = videos[sources.videoOfImage[i]].media;
        const ProjectImage &image = project.images[i];
        if (image.width > 0 && image.height > 0 && media.width > 0 && media.height > 0 &&
            std::fabs(media.width * image.height - media.height * image.width) > 0.01 * media.width * image.height)
            printNote("warning: " + videos[sources.videoOfImage[i]].label + " is " + std::to_string(media.width) +
                      "x" + std::to_string(media.height) + ", another shape than the project's image " +
                      std::to_string(i) + " (" + std::to_string(static_cast<int>(image.width)) + "x" +
                      std::to_string(static_cast<int>(image.height)) + "): its frames are stretched to that shape");
    }
    if (settings.quiet)
        return;
    for (size_t i = 0; i < sources.videoOfImage.size() && i < project.images.size(); ++i) {
        const MediaInfo &media = videos[sources.videoOfImage[i]].media;
        const ProjectImage &image = project.images[i];
        const bool sameShape =
            std::fabs(media.width * image.height - media.height * image.width) <= 0.01 * media.width * image.height;
        if (image.width > 0 && sameShape && (image.width != media.width || image.height != media.height))
            printNote("note: " + videos[sources.videoOfImage[i]].label + " is " + std::to_string(media.width) + "x" +
                      std::to_string(media.height) + " but the project's image " + std::to_string(i) + " is " +
                      std::to_string(static_cast<int>(project.images[i].width)) + "x" +
                      std::to_string(static_cast<int>(project.images[i].height)) + "; is the order right?");
    }
    for (size_t i = 0; i < videos.size(); ++i) {
        std::string camera = "video " + std::to_string(i) + " (" + videos[i].label + ")";
        float rate = getVideoFrameRate(static_cast<int32_t>(i));
        if (videos[i].media.variableRate)
            printNote("note: " + camera + " has a variable frame rate (" + fixed(rate, 3) +
                      " fps on average): each output frame shows its frame of that moment");
        else if (std::fabs(rate - outputRate) > 1e-4 * outputRate)
            printNote("note: " + camera + " runs at " + fixed(rate, 3) + " fps and the output at " +
                      fixed(outputRate, 3) + " fps: each output frame shows its frame of that moment, " +
                      (rate < outputRate ? "repeating one now and then" : "skipping some"));
    }
}

// Gives the CPU stitch its threads and renders the first frame (building its map); false, with
// a note, when it cannot take this rig and the GL render is to do the work.
bool startCpuStitch(StitchRun &run)
{
    StitchReport &report = run.report;
    report.cpuThreads = usableProcessors();
    eng_setThreads(report.cpuThreads);
    run.picture.assign(static_cast<size_t>(report.width) * report.height * 3 / 2, 0);
    if (framesInMemory(run) && eng_renderCpu(run.frames.data(), run.settings.layout, -1.0f, run.picture.data()) == 1) {
        if (!run.settings.quiet)
            printNote("rendering on the CPU with " + std::to_string(report.cpuThreads) + " threads");
        return true;
    }
    eng_setThreads(1);
    run.picture.clear();
    const std::string why = "the CPU render cannot take this rig (more than 16 cameras, or frames too small)";
    if (!run.withGl)
        throw CommandError(why + ", and OpenGL, which could, is not to be had here");
    printNote("note: " + why + "; rendering with OpenGL");
    return false;
}

}  // namespace

void showFrames(StitchRun &run, const std::vector<CameraFrame> &at)
{
    for (int i = 0; i < run.n; ++i) {
        run.textures[i] = at[run.sources.videoOfImage[i]].luma;
        run.textures[run.n + i] = at[run.sources.videoOfImage[i]].chroma;
    }
}

bool framesInMemory(StitchRun &run)
{
    for (size_t i = 0; i < run.frames.size(); ++i)
        if (getFrameData(run.sources.videoOfImage[i], &run.frames[i]) == 0)
            return false;
    return true;
}

void loadEngine(StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    // The GL render compiles what its first frame draws; the CPU stitch compiles nothing.
    eng_deferPrograms(1);
    run.stages.run("eng_init", [&] { run.engine.emplace(); });
    // Detail as sharp as the footage at every output size, not the fixed 2048 x 2048 resampling.
    eng_setIntermediateSizing(1, 0);
    eng_setInterpolation(settings.interpolation);
    applyOrientation(settings.orientation);
    applyRigGeometry(settings.geometry);
    if (!settings.quiet && tiltsFarOffLevel(settings.orientation))
        printNote("warning: --orient tilts the rig more than 10 degrees off level, which can leave directions near "
                  "the poles that no camera fills; 'orvalis info PROJECT --orient ... --map map.png' shows them");
    eng_setInOutput(run.report.width, run.report.height);
    // The load's remap tables and coverage spread over the cores too.
    eng_setThreads(usableProcessors());
    std::vector<int32_t> order(run.n);
    auto loadStart = RunClock::now();
    int32_t loaded = 0;
    run.stages.run("eng_load", [&] { loaded = eng_load(settings.project.c_str(), run.n, order.data()); });
    run.report.loadSeconds = secondsSince(loadStart);
    if (loaded != ENG_LOAD_OK && loaded != ENG_LOAD_WIDE_OVERLAP)
        throw CommandError(loadResultText(loaded, settings.project, run.project, run.n));
    if (loaded == ENG_LOAD_WIDE_OVERLAP && !settings.quiet)
        printNote("note: " + loadResultText(loaded, settings.project, run.project, run.n));
}

std::future<void> prepareCpuMap(StitchRun &run)
{
    // The frames as the decoders deliver them: the probed size, rows padded to 16 when the width
    // is not a multiple of it. A guess that misses only costs the map being built again at frame 0.
    std::vector<OrvalisFrame> shapes;
    for (int video : run.sources.videoOfImage) {
        const MediaInfo &media = run.videos[video].media;
        const int stride = media.width % 16 == 0 ? media.width : (media.width + 15) / 16 * 16;
        shapes.push_back({nullptr, nullptr, media.width, media.height, stride, stride / 2 * 2});
    }
    const int layout = run.settings.layout;
    return std::async(std::launch::async, [&run, shapes, layout] {
        run.stages.run("cpu map", [&] { eng_prepareCpu(shapes.data(), layout, -1.0f); });
    });
}

void alignRun(StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    StitchReport &report = run.report;
    run.stages.run("first frames", [&] { run.first = alignCameras(run.labels, run.starts, run.withGl); });
    run.inputRate = getVideoFrameRate(0);
    if (run.inputRate <= 0)
        run.inputRate = 30;
    report.frameRate = outputRateOf(settings, run.inputRate);
    if (settings.rate.chosen() && !settings.quiet && std::fabs(report.frameRate - run.inputRate) > 1e-4 * run.inputRate)
        printNote("note: the output runs at " + fixed(report.frameRate, 3) + " fps (--rate), camera 0 at " +
                  fixed(run.inputRate, 3) + " fps");
    noteMismatches(settings, run.project, run.sources, run.videos, report.frameRate);
    // Before any frame is rendered: the cameras' coding, and the output's.
    run.outputBt709 =
        setUpColours(settings.colour, run.sources.videoOfImage, run.m, report.width, report.height, settings.quiet);
    report.encoderType =
        resolveEncoder(withEncoder(settings.codec, settings.encoding), report.width, report.height, report.frameRate);
    run.total = plannedFrames(settings, run.starts, run.inputRate);
    if (run.total <= 0)
        throw CommandError("nothing to stitch: the cameras have no common frames after their offsets and start");
    // Refused before anything is written, rather than a preview of another frame or none.
    if (!settings.previewPath.empty() && settings.previewFrame >= run.total)
        throw CommandError("--preview-frame " + std::to_string(settings.previewFrame) +
                           " is past the last frame: the stitch makes " + std::to_string(run.total) + " frames (0 to " +
                           std::to_string(run.total - 1) + ")");
}

void startRender(StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    if (run.withGl)
        run.target.emplace(run.report.width, run.report.height);
    run.textures.assign(2 * run.n + 1, 0);
    run.textures[2 * run.n] = run.target ? run.target->name() : 0;
    // The CPU stitch renders frame 0 here, before the encoder is made: a rig it cannot take goes
    // to the GL render, whose encoder reads the framebuffer instead.
    // A segment's cameras go to its first frame before anything is rendered from them.
    run.standing = settings.firstFrame > 0
                       ? seekCameras(run.first, settings.firstFrame / run.report.frameRate, run.withGl)
                       : run.first;
    run.frames.assign(run.n, OrvalisFrame{});
    run.stages.run("cpu frame 0", [&] { run.report.cpuRender = chooseCpu(settings.render) && startCpuStitch(run); });
}

}  // namespace orvalis::app
