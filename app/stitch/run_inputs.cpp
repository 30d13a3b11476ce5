// The stitch's first stages: what it reads (the project, its cameras' videos) checked before
// anything is opened, then the decoders and the cameras' offsets.

#include "stitch/stitch_run.h"

#include "OrvalisEngine.h"
#include "inputs/audio_offsets.h"
#include "inputs/media_probe.h"
#include "stitch/run_budget.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/interrupt.h"
#include "support/text.h"

#include <sys/stat.h>

#include <exception>
#include <future>

namespace orvalis::app {
namespace {

bool sameFile(const std::string &a, const std::string &b)
{
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void checkSettings(const StitchSettings &settings, const CameraSources &sources)
{
    size_t n = sources.videos.size();
    // With -y the finished stitch would replace the camera's footage it was made from.
    for (size_t i = 0; i < n; ++i)
        for (const auto &file : sources.videos[i].files)
            if (sameFile(settings.output, file))
                throw UsageError("the output " + settings.output + " is camera " + std::to_string(i) +
                                 "'s video; write the stitch to another file");
    if (settings.offsetSource == OffsetSource::Given && settings.offsets.size() != n)
        throw UsageError("--offsets needs " + std::to_string(n) + " values, one per video; got " +
                         std::to_string(settings.offsets.size()));
    if (settings.audioCamera >= static_cast<int>(n))
        throw UsageError("--audio " + std::to_string(settings.audioCamera) + ": there are only " + std::to_string(n) +
                         (n == 1 ? " video (camera 0)" : " videos (cameras 0 to " + std::to_string(n - 1) + ")"));
}

std::vector<double> chooseOffsets(const StitchSettings &settings, const std::vector<VideoInput> &videos,
                                  StitchReport &report)
{
    size_t n = videos.size();
    if (settings.offsetSource == OffsetSource::Given)
        return settings.offsets;
    if (settings.offsetSource == OffsetSource::None)
        return std::vector<double>(n, 0.0);
    std::vector<std::string> paths;
    for (const auto &video : videos)
        paths.push_back(video.path);
    AudioOffsets measured = measureAudioOffsets(paths, settings.syncLimit);
    report.audioSummary = measured.summary;
    if (!settings.quiet) {
        std::string line = "offsets from the sound:";
        for (size_t i = 0; i < n; ++i)
            line += " " + fixed(measured.seconds[i], 4);
        printNote(line + " s");
    }
    std::string words = audioSummaryText(measured.summary);
    if (!words.empty())
        printNote("warning: " + words);
    return measured.seconds;
}

// The output and preview files, and the GL context where the render wants one and it can be had.
void openOutputs(StitchRun &run, const std::exception_ptr &glFault)
{
    const StitchSettings &settings = run.settings;
    StitchReport &report = run.report;
    run.output.emplace(settings.output, settings.overwrite);
    if (!settings.previewPath.empty())
        run.preview = std::make_unique<OutputTarget>(settings.previewPath, settings.overwrite);
    if (glFault)
        std::rethrow_exception(glFault);
    GLint maxTexture = 0;
    if (run.withGl)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    if (run.withGl && (report.width > maxTexture || report.height > maxTexture))
        throw CommandError("output " + std::to_string(report.width) + "x" + std::to_string(report.height) +
                           " is larger than this OpenGL allows (" + std::to_string(maxTexture) + ")");
}

}  // namespace

void resolveInputs(StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    // Read once for the videos' assignment, the default size, the notes and the load result in
    // words; eng_load reads it for real.
    run.project = summarizeProject(settings.project);
    if (const std::string problem = panoramaProblem(settings.project, run.project); !problem.empty())
        throw CommandError(problem);
    if (!settings.quiet)
        for (const std::string &mask : run.project.unreadMasks)
            printNote("note: " + settings.project + ": a mask is left out: " + mask);
    run.sources = assignVideos(settings.videos, run.project, settings.project);
    if (settings.detectChapters)
        addFollowingChapters(run.sources);
    checkSettings(settings, run.sources);
    run.n = static_cast<int>(run.sources.videoOfImage.size());
    run.m = static_cast<int>(run.sources.videos.size());
    std::exception_ptr glFault;
    {
        // The videos are probed while this thread makes the GL context, which it has to hold; the
        // context's fault is told where it was before, after the checks and the outputs.
        auto probed = std::async(std::launch::async, [&run, &settings] {
            run.stages.run("probe", [&] {
                run.videos = openVideoInputs(run.sources, run.project, settings.quiet, run.chapterLists);
            });
        });
        try {
            run.stages.run("gl context",
                           [&] { run.withGl = createGlContextFor(settings.render, run.gl, settings.quiet); });
        } catch (...) {
            glFault = std::current_exception();
        }
        probed.get();
    }
    {
        // Each image costs its remap table and render work; each video its decoding.
        std::vector<MediaInfo> cameras;
        for (int video : run.sources.videoOfImage)
            cameras.push_back(run.videos[video].media);
        checkRunFits(cameras);
    }
    run.report.width = settings.width;
    run.report.height = settings.height;
    if (run.report.width <= 0 || run.report.height <= 0)
        defaultOutputSize(run.project, settings.layout, &run.report.width, &run.report.height);
    openOutputs(run, glFault);
}

void startPlatform(StitchRun &run)
{
    run.platform.emplace();
    run.decoders.emplace(run.m);
}

void openDecoders(StitchRun &run)
{
    std::vector<DecoderOpen> opens;
    for (const auto &video : run.videos) {
        opens.push_back({video.path, video.track, video.upright});
        run.labels.push_back(video.label);
    }
    run.stages.run("decoder open", [&] { run.decoders->open(opens); });
    {
        // Measuring the sound can take long, and nothing is written before it ends.
        StopAtOnce stop({run.output->temporaryPath(), run.preview ? run.preview->temporaryPath() : std::string()});
        run.report.offsets = chooseOffsets(run.settings, run.videos, run.report);
    }
    for (int i = 0; i < run.m; ++i)
        run.starts.push_back(run.report.offsets[i] + run.settings.start);
}

}  // namespace orvalis::app
