#include "stitch/stitch_pipeline.h"

#include "OrvalisEngine.h"
#include "inputs/audio_offsets.h"
#include "inputs/cpu_render.h"
#include "stitch/camera_alignment.h"
#include "inputs/camera_sources.h"
#include "inputs/chapter_list.h"
#include "support/command_line.h"
#include "support/console.h"
#include "stitch/exposure_tracker.h"
#include "inputs/project_photometry.h"
#include "inputs/engine_session.h"
#include "stitch/segment_seek.h"
#include "stitch/frame_clock.h"
#include "support/interrupt.h"
#include "inputs/media_probe.h"
#include "output/output_colour.h"
#include "output/output_target.h"
#include "support/png_writer.h"
#include "support/progress.h"
#include "stitch/run_budget.h"
#include "stitch/shortfall.h"
#include "inputs/project_summary.h"
#include "output/spherical_metadata.h"
#include "support/text.h"
#include "inputs/video_inputs.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace orvalis::app {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Taken while the program starts (after the shared libraries are loaded): start-up is measured from here.
const Clock::time_point processStart = Clock::now();

StereoArrangement stereoOf(int layout)
{
    if (layout == LAYOUT_TOP_BOTTOM)
        return StereoArrangement::TopBottom;
    if (layout == LAYOUT_SIDE_BY_SIDE)
        return StereoArrangement::SideBySide;
    return StereoArrangement::Mono;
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

}  // namespace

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

namespace {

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

// When the output is shorter than planned (a camera ended early) or than the user asked for,
// says which camera, when and why; the report then tells whether the request went unmet.
void explainShortfall(const StitchSettings &settings, StitchReport &report, const std::vector<std::string> &labels,
                      const std::vector<double> &starts,
                      long planned, int endedCamera, double endedAt)
{
    const long asked = requestedFrames(settings.duration, settings.frameLimit, report.frameRate);
    const bool endedEarly = endedCamera >= 0 && report.framesWritten < planned;
    std::string why;
    if (endedEarly) {
        CameraEnd end;
        end.camera = endedCamera;
        end.path = labels[endedCamera];
        end.lastFrame = endedAt;
        end.start = starts[endedCamera];
        end.fileDuration = getVideoDuration(endedCamera);
        why = cameraEndWords(end);
    } else if (asked > report.framesWritten) {
        std::vector<double> durations;
        for (size_t i = 0; i < starts.size(); ++i)
            durations.push_back(getVideoDuration(static_cast<int32_t>(i)));
        double seconds = 0;
        const int shortest = shortestCamera(durations, starts, &seconds);
        if (shortest >= 0)
            why = "camera " + std::to_string(shortest) + " (" + labels[shortest] + ") has only " +
                  fixed(std::max(0.0, seconds), 2) + " s of video from its start";
    }
    if (!endedEarly && asked <= report.framesWritten)
        return;
    const std::string written = std::to_string(report.framesWritten) + " frame" + (report.framesWritten == 1 ? "" : "s") +
                                " (" + fixed(report.framesWritten / report.frameRate, 2) + " s)";
    std::string line = "the output is shorter than " + std::string(asked > report.framesWritten ? "asked" : "planned") +
                       ": " + written + " of " + std::to_string(asked > report.framesWritten ? asked : planned);
    if (!why.empty())
        line += "; " + why;
    report.shortOfRequest = asked > report.framesWritten;
    report.shortfall = line;
    printNote("warning: " + line);
}

// Every camera's current frame in memory, for the CPU stitch: each image gets its video's frame.
bool framesInMemory(const std::vector<int> &videoOfImage, std::vector<OrvalisFrame> &frames)
{
    for (size_t i = 0; i < frames.size(); ++i)
        if (getFrameData(videoOfImage[i], &frames[i]) == 0)
            return false;
    return true;
}

// Gives the CPU stitch its threads and renders the first frame (building its map); false, with
// a note, when it cannot take this rig and the GL render is to do the work.
bool startCpuStitch(const StitchSettings &settings, StitchReport &report, const std::vector<int> &videoOfImage,
                    std::vector<OrvalisFrame> &frames, std::vector<uint8_t> &picture, bool withGl)
{
    report.cpuThreads = usableProcessors();
    eng_setThreads(report.cpuThreads);
    picture.assign(static_cast<size_t>(report.width) * report.height * 3 / 2, 0);
    if (framesInMemory(videoOfImage, frames) && eng_renderCpu(frames.data(), settings.layout, -1.0f, picture.data()) == 1) {
        if (!settings.quiet)
            printNote("rendering on the CPU with " + std::to_string(report.cpuThreads) + " threads");
        return true;
    }
    eng_setThreads(1);
    picture.clear();
    const std::string why = "the CPU render cannot take this rig (more than 16 cameras, or frames too small)";
    if (!withGl)
        throw CommandError(why + ", and OpenGL, which could, is not to be had here");
    printNote("note: " + why + "; rendering with OpenGL");
    return false;
}

// Mismatches that still stitch but probably are not what the user meant.
void noteMismatches(const StitchSettings &settings, const ProjectSummary &project, const CameraSources &sources,
                    const std::vector<VideoInput> &videos, double outputRate)
{
    if (settings.quiet)
        return;
    for (size_t i = 0; i < sources.videoOfImage.size() && i < project.images.size(); ++i) {
        const MediaInfo &media = videos[sources.videoOfImage[i]].media;
        if (project.images[i].width > 0 &&
            (project.images[i].width != media.width || project.images[i].height != media.height))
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

}  // namespace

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

StitchReport runStitch(const StitchSettings &settings)
{
    watchForInterrupt();
    StitchReport report;
    // Read once for the videos' assignment, the default size, the notes and the load result in
    // words; eng_load reads it for real.
    const ProjectSummary project = summarizeProject(settings.project);
    if (const std::string problem = panoramaProblem(settings.project, project); !problem.empty())
        throw CommandError(problem);
    if (!settings.quiet)
        for (const std::string &mask : project.unreadMasks)
            printNote("note: " + settings.project + ": a mask is left out: " + mask);
    CameraSources sources = assignVideos(settings.videos, project, settings.project);
    if (settings.detectChapters)
        addFollowingChapters(sources);
    checkSettings(settings, sources);
    const int n = static_cast<int>(sources.videoOfImage.size());  // images, each a camera of the rig
    const int m = static_cast<int>(sources.videos.size());         // videos, each decoded once
    ChapterLists chapterLists;
    const std::vector<VideoInput> videos = openVideoInputs(sources, project, settings.quiet, chapterLists);
    {
        // Each image costs its remap table and render work; each video its decoding.
        std::vector<MediaInfo> cameras;
        for (int video : sources.videoOfImage)
            cameras.push_back(videos[video].media);
        checkRunFits(cameras);
    }
    report.width = settings.width;
    report.height = settings.height;
    if (report.width <= 0 || report.height <= 0)
        defaultOutputSize(project, settings.layout, &report.width, &report.height);

    OutputTarget output(settings.output, settings.overwrite);
    std::unique_ptr<OutputTarget> preview;
    if (!settings.previewPath.empty())
        preview = std::make_unique<OutputTarget>(settings.previewPath, settings.overwrite);

    HeadlessGl gl;
    const bool withGl = createGlContextFor(settings.render, gl, settings.quiet);
    GLint maxTexture = 0;
    if (withGl)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    if (withGl && (report.width > maxTexture || report.height > maxTexture))
        throw CommandError("output " + std::to_string(report.width) + "x" + std::to_string(report.height) +
                           " is larger than this OpenGL allows (" + std::to_string(maxTexture) + ")");

    MediaPlatform platform;
    std::vector<DecoderOpen> opens;
    std::vector<std::string> labels;
    for (const auto &video : videos) {
        opens.push_back({video.path, video.track, video.upright});
        labels.push_back(video.label);
    }
    DecoderTable decoders(opens);
    {
        // Measuring the sound can take long, and nothing is written before it ends.
        StopAtOnce stop({output.temporaryPath(), preview ? preview->temporaryPath() : std::string()});
        report.offsets = chooseOffsets(settings, videos, report);
    }
    std::vector<double> starts;
    for (int i = 0; i < m; ++i)
        starts.push_back(report.offsets[i] + settings.start);

    Engine engine;
    // Detail as sharp as the footage at every output size, not the fixed 2048 x 2048 resampling.
    eng_setIntermediateSizing(1, 0);
    eng_setInterpolation(settings.interpolation);
    applyOrientation(settings.orientation);
    if (!settings.quiet && tiltsFarOffLevel(settings.orientation))
        printNote("warning: --orient tilts the rig more than 10 degrees off level, which can leave directions near "
                  "the poles that no camera fills; 'orvalis info PROJECT --orient ... --map map.png' shows them");
    eng_setInOutput(report.width, report.height);
    // The load's remap tables and coverage spread over the cores too.
    eng_setThreads(usableProcessors());
    std::vector<int32_t> order(n);
    auto loadStart = Clock::now();
    int32_t loaded = eng_load(settings.project.c_str(), n, order.data());
    report.loadSeconds = secondsSince(loadStart);
    if (loaded != ENG_LOAD_OK && loaded != ENG_LOAD_WIDE_OVERLAP)
        throw CommandError(loadResultText(loaded, settings.project, project, n));
    if (loaded == ENG_LOAD_WIDE_OVERLAP && !settings.quiet)
        printNote("note: " + loadResultText(loaded, settings.project, project, n));

    std::vector<CameraFrame> first = alignCameras(labels, starts, withGl);
    double inputRate = getVideoFrameRate(0);
    if (inputRate <= 0)
        inputRate = 30;
    report.frameRate = outputRateOf(settings, inputRate);
    if (settings.rate.chosen() && !settings.quiet && std::fabs(report.frameRate - inputRate) > 1e-4 * inputRate)
        printNote("note: the output runs at " + fixed(report.frameRate, 3) + " fps (--rate), camera 0 at " +
                  fixed(inputRate, 3) + " fps");
    noteMismatches(settings, project, sources, videos, report.frameRate);
    // Before any frame is rendered: the cameras' coding, and the output's.
    const bool outputBt709 =
        setUpColours(settings.colour, sources.videoOfImage, m, report.width, report.height, settings.quiet);
    report.encoderType =
        resolveEncoder(withEncoder(settings.codec, settings.encoding), report.width, report.height, report.frameRate);
    long total = plannedFrames(settings, starts, inputRate);
    if (total <= 0)
        throw CommandError("nothing to stitch: the cameras have no common frames after their offsets and start");

    std::optional<OutputTexture> target;
    if (withGl)
        target.emplace(report.width, report.height);
    std::vector<uint32_t> textures(2 * n + 1);
    textures[2 * n] = target ? target->name() : 0;
    // Images fed by one video (the lenses of a dual-fisheye file) get the same texture pair.
    auto showFrames = [&](const std::vector<CameraFrame> &at) {
        for (int i = 0; i < n; ++i) {
            textures[i] = at[sources.videoOfImage[i]].luma;
            textures[n + i] = at[sources.videoOfImage[i]].chroma;
        }
    };
    // The CPU stitch renders frame 0 here, before the encoder is made: a rig it cannot take goes
    // to the GL render, whose encoder reads the framebuffer instead.
    // A segment's cameras go to its first frame before anything is rendered from them.
    std::vector<CameraFrame> standing =
        settings.firstFrame > 0 ? seekCameras(first, settings.firstFrame / report.frameRate, withGl) : first;
    std::vector<OrvalisFrame> frames(n);
    std::vector<uint8_t> picture;
    report.cpuRender =
        chooseCpu(settings.render) && startCpuStitch(settings, report, sources.videoOfImage, frames, picture, withGl);

    // Exposure: the project's values where it gives them, else gains from the overlaps.
    const ProjectPhotometry photometry = readProjectPhotometry(settings.project);
    std::string exposure = settings.exposure.empty() ? (photometry.values ? "project" : "auto") : settings.exposure;
    const long estimateEvery = std::max(1L, std::lround(report.frameRate));
    auto estimateGains = [&](std::vector<float> &gains) {
        return (report.cpuRender ? eng_estimateGainsCpu(frames.data(), gains.data())
                                 : eng_estimateGains(textures.data(), gains.data())) > 0;
    };
    ExposureTracker tracker;
    if (exposure == "auto" && !report.cpuRender) {
        // The GL estimate reads the intermediate, which the first render sizes for the output:
        // every estimate, the first one's too, then sees the same picture.
        showFrames(standing);
        eng_render(textures.data(), settings.layout, -1.0f);
    }
    if (exposure == "auto" && settings.firstFrame > 0) {
        // A segment takes on the gains the whole stitch has reached at its first frame, from the
        // estimates of the frames before it, then goes back to that frame.
        auto estimateAt = [&](long k, std::vector<float> &gains) {
            showFrames(seekCameras(first, k / report.frameRate, withGl));
            return (!report.cpuRender || framesInMemory(sources.videoOfImage, frames)) && estimateGains(gains);
        };
        tracker = trackerBefore(settings.firstFrame, estimateEvery, 3 * static_cast<size_t>(n), estimateAt);
        standing = seekCameras(first, settings.firstFrame / report.frameRate, withGl);
        if (report.cpuRender && !framesInMemory(sources.videoOfImage, frames))
            throw CommandError("cannot read the cameras' frames at the segment's start");
    }
    std::vector<CameraClock> clocks;
    for (int v = 0; v < m; ++v)
        clocks.emplace_back(v, first[v].time, standing[v].time, standing[v].luma, standing[v].chroma, report.cpuRender);
    showFrames(standing);

    const std::string *audio = nullptr;
    float audioOffset = 0;
    if (settings.audioCamera >= 0) {
        if (videos[settings.audioCamera].media.hasAudio) {
            audio = &videos[settings.audioCamera].path;
            audioOffset = static_cast<float>(starts[settings.audioCamera]);
        } else if (!settings.quiet) {
            printNote("note: camera " + std::to_string(settings.audioCamera) + "'s video has no sound; the output is silent");
        }
    }
    const bool besideAac = report.encoderType == ENCODER_H264 || report.encoderType == ENCODER_HEVC ||
                           report.encoderType == ENCODER_HEVC_MAIN10;
    // Chapters' packets overlap at each join by the codec's priming, so their sound is decoded
    // and encoded again, which plays it on without a break.
    bool passThrough = audio && besideAac && videos[settings.audioCamera].media.audioCodec == "aac" &&
                       sources.videos[settings.audioCamera].files.size() == 1;
    setEncoderInput(report.cpuRender ? ENCODER_INPUT_NV12 : ENCODER_INPUT_RGB32);
    setEncoderFrameRate(settings.rate.numerator, settings.rate.denominator);
    applyEncoderSettings(settings.encoding, report.encoderType);
    std::optional<Encoder> opened;
    try {
        opened.emplace(output.temporaryPath(), report.width, report.height, !settings.halfRate, report.encoderType,
                       audio, audioOffset, passThrough);
    } catch (const CommandError &error) {
        setEncoderOptions(nullptr);
        if (settings.encoding.preset.empty())
            throw;
        throw CommandError(std::string(error.what()) + " (does the encoder know --preset " + settings.encoding.preset +
                           "?)");
    }
    setEncoderOptions(nullptr);
    Encoder &encoder = *opened;
    setEncoderFrameRate(0, 0);
    setEncoderInput(ENCODER_INPUT_RGB32);
    auto stitchedPicture = [&] {
        return report.cpuRender ? rgbaFromNv12(picture.data(), report.width, report.height, outputBt709)
                                : readStitchedFrame(report.width, report.height);
    };

    if (!photometry.unread.empty() && !settings.quiet)
        printNote("note: the project's PTGui " + photometry.unread + " are not read; exposure is " + exposure);
    else if (exposure == "project" && !photometry.values && !settings.quiet)
        printNote("note: the project gives no exposure, white balance or vignetting values; --exposure project "
                  "leaves the pictures as shot (--exposure auto matches them)");
    auto trackExposure = [&](long k) {
        if (exposure != "auto")
            return;
        // On the whole stitch's cadence, so that a farm segment estimates on the frames one run does.
        if ((settings.firstFrame + k) % estimateEvery == 0) {
            std::vector<float> gains(3 * n);
            if (estimateGains(gains))
                tracker.target(gains);
            if (k == 0 && settings.firstFrame == 0 && !settings.quiet && tracker.started()) {
                std::string line = "exposure gains from the first frame (red green blue):";
                for (int i = 0; i < n; ++i)
                    line += (i ? "; " : " ") + std::to_string(i) + ": " + fixed(gains[3 * i], 3) + " " +
                            fixed(gains[3 * i + 1], 3) + " " + fixed(gains[3 * i + 2], 3);
                printNote(line);
            }
        }
        if (!tracker.started())
            return;
        const std::vector<double> &applied = tracker.step();
        for (int i = 0; i < n; ++i)
            eng_setCameraGains(i, static_cast<float>(applied[3 * i]), static_cast<float>(applied[3 * i + 1]),
                               static_cast<float>(applied[3 * i + 2]));
    };
    eng_setExposureMode(exposure == "project" ? EXPOSURE_PROJECT : exposure == "auto" ? EXPOSURE_GAINS : EXPOSURE_NONE);

    long previewFrame = std::min(std::max(0L, settings.previewFrame), total - 1);
    std::vector<uint8_t> previewPixels;
    if (interruptRequested())
        throw Interrupted("interrupted before the first frame; no output");
    Progress progress(total, settings.quiet, settings.logEvery);
    int endedCamera = -1;
    auto loopStart = Clock::now();
    for (long k = 0; k < total; ++k) {
        if (k > 0) {
            auto t0 = Clock::now();
            bool more = advanceCameras(clocks, sources.videoOfImage, textures,
                                       (settings.firstFrame + k) / report.frameRate, &endedCamera) &&
                        (!report.cpuRender || framesInMemory(sources.videoOfImage, frames));
            report.decodeSeconds += secondsSince(t0);
            if (!more)
                break;
        }
        auto t1 = Clock::now();
        trackExposure(k);
        if (!report.cpuRender)
            eng_render(textures.data(), settings.layout, -1.0f);
        // Frame 0 was stitched as the CPU render started, before any exposure was set.
        else if ((k > 0 || exposure != "none") && eng_renderCpu(frames.data(), settings.layout, -1.0f, picture.data()) == 0)
            throw CommandError("the CPU render could not stitch frame " + std::to_string(k));
        report.renderSeconds += secondsSince(t1);
        if (settings.frameObserver) {
            auto t = Clock::now();
            settings.frameObserver(k, report.width, report.height, stitchedPicture);
            report.observerSeconds += secondsSince(t);
        }
        if (preview && k == previewFrame)
            previewPixels = stitchedPicture();
        auto t2 = Clock::now();
        int32_t accepted = report.cpuRender ? encodeFrame(picture.data()) : encode();
        report.encodeSeconds += secondsSince(t2);
        if (!accepted)
            throw CommandError(writeFailureText(settings.output, "the encoder refused frame " + std::to_string(k)));
        if (k == 0)
            report.firstFrameSeconds = secondsSince(processStart);
        report.framesWritten = k + 1;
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
    if (!report.interrupted)
        explainShortfall(settings, report, labels, starts, total, endedCamera, endedCamera >= 0 ? clocks[endedCamera].frameTime() : 0);
    auto t3 = Clock::now();
    if (!encoder.finalize())
        throw CommandError(writeFailureText(settings.output, "the encoder could not complete it"));
    report.encodeSeconds += secondsSince(t3);

    std::string finished = output.temporaryPath();
    std::string extension = extensionOf(settings.output);
    if (settings.segment) {
        // A segment is one piece of a file; the join marks the whole. A short one would make the
        // joined file skip frames: it never appears under its name.
        if (report.interrupted || report.framesWritten != settings.frameLimit)
            return report;
        std::string stamped = output.extraTemporaryPath("stamp");
        std::string error = writeStampedSegment(finished, stamped, settings.stamp);
        if (!error.empty())
            throw CommandError("cannot complete the segment " + settings.output + ": " + error);
        finished = stamped;
    } else if (output.isStandardOutput()) {
        // The mark is added by writing the finished file again, which a stream cannot be.
        if (!settings.quiet)
            printNote("note: a stream on standard output cannot be marked as 360 video; players will show it flat");
    } else if (canCarrySphericalMetadata(extension)) {
        if (!hasSphericalMetadata(finished)) {
            std::string marked = output.extraTemporaryPath("360");
            std::string error = remuxWithSphericalMetadata(finished, marked, stereoOf(settings.layout));
            if (!error.empty())
                throw CommandError("cannot add the 360 metadata to " + settings.output + ": " + error);
            finished = marked;
        }
        report.metadataWritten = true;
    } else if (!settings.quiet) {
        printNote("note: " + extension + " files cannot say that they are 360 video; players will show it flat");
    }
    output.commit(finished);
    // A run that stopped early (Ctrl-C, a camera that ended) may never have reached the frame.
    if (preview && previewPixels.empty()) {
        printNote("warning: no preview written: the stitch stopped before output frame " + std::to_string(previewFrame));
        preview.reset();
    }
    if (preview) {
        std::string error = writePng(preview->temporaryPath(), report.width, report.height, previewPixels);
        if (!error.empty())
            throw CommandError("cannot write " + settings.previewPath + ": " + error);
        preview->commit(preview->temporaryPath());
        report.previewWritten = true;
    }
    return report;
}

}  // namespace orvalis::app
