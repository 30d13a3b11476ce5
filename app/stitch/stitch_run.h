#pragma once
// One stitch run's state, handed from stage to stage (see runStitch). The members are declared in
// the order the stages make them, so that a run torn down at any point (an error, Ctrl-C) releases
// them in the reverse of the engine's documented start order: encoder, engine, decoders, platform.

#include "stitch/stitch_pipeline.h"

#include "inputs/camera_sources.h"
#include "inputs/chapter_list.h"
#include "inputs/engine_session.h"
#include "inputs/project_photometry.h"
#include "inputs/project_summary.h"
#include "inputs/video_inputs.h"
#include "output/output_target.h"
#include "stitch/camera_alignment.h"
#include "stitch/exposure_tracker.h"
#include "stitch/frame_clock.h"
#include "stitch/stage_log.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::app {

using RunClock = std::chrono::steady_clock;
inline double secondsSince(RunClock::time_point start)
{
    return std::chrono::duration<double>(RunClock::now() - start).count();
}
// Taken while the program starts (after the shared libraries are loaded): start-up is measured from here.
extern const RunClock::time_point processStart;

struct StitchRun {
    explicit StitchRun(const StitchSettings &given) : settings(given) {}

    const StitchSettings &settings;
    StitchReport report;
    StageLog stages{report.stages};

    // Inputs.
    ProjectSummary project;
    CameraSources sources;
    int n = 0;  // images, each a camera of the rig
    int m = 0;  // videos, each decoded once
    ChapterLists chapterLists;
    std::vector<VideoInput> videos;
    std::vector<std::string> labels;
    std::optional<OutputTarget> output;
    std::unique_ptr<OutputTarget> preview;
    HeadlessGl gl;
    bool withGl = false;
    std::optional<MediaPlatform> platform;
    std::optional<DecoderTable> decoders;
    std::vector<double> starts;  // each video's first moment: its offset and the stitch's start

    // The engine and the cameras on their first frames.
    std::optional<Engine> engine;
    std::vector<CameraFrame> first;     // the whole stitch's first frames
    std::vector<CameraFrame> standing;  // where this run starts (a segment's first frame)
    double inputRate = 30;
    bool outputBt709 = false;
    long total = 0;  // output frames planned
    std::optional<OutputTexture> target;
    std::vector<uint32_t> textures;      // luma per image, chroma per image, the output texture
    std::vector<OrvalisFrame> frames;    // the CPU stitch's camera frames in memory
    std::vector<uint8_t> picture;        // the CPU stitch's NV12 output
    std::vector<uint8_t> spare;          // the CPU stitch's frame before, while the encoder reads it

    // Exposure.
    ProjectPhotometry photometry;
    std::string exposure;  // "auto", "project" or "none"
    long estimateEvery = 1;
    ExposureTracker tracker;
    std::vector<CameraClock> clocks;

    std::optional<Encoder> encoder;

    // The frame loop.
    std::vector<uint8_t> previewPixels;
    long previewFrame = 0;
    int endedCamera = -1;
};

// The stages, in the order runStitch calls them. Each throws CommandError (UsageError for
// settings that cannot work together) and leaves what it made in the run for the next.
void resolveInputs(StitchRun &run);   // project, videos, checks, output size, outputs, GL context
void startPlatform(StitchRun &run);   // the media platform and the decoder slots (the GL entry points)
void loadEngine(StitchRun &run);      // engine settings and eng_load
// The CPU stitch's map built for the frames the decoders will deliver, on a thread of its own
// while they open; the future is to be waited for before any other engine export.
std::future<void> prepareCpuMap(StitchRun &run);
void openDecoders(StitchRun &run);    // the decoders opened, offsets and starts
void alignRun(StitchRun &run);        // cameras on their first frames, rates, colours, planned frames
void startRender(StitchRun &run);     // output texture, a segment's seek, the CPU stitch's first frame
void setUpExposure(StitchRun &run);   // project values or tracked gains, and the cameras' clocks
void openEncoder(StitchRun &run, int input);  // the encoder (an ENCODER_INPUT_) with the output's sound
void announceExposure(StitchRun &run);  // notes on the project's values; the engine's exposure mode
void runFrames(StitchRun &run);       // decode, render, encode until the end, a camera's end or Ctrl-C
void finishRun(StitchRun &run);       // the file completed, marked and committed; the preview

// Helpers the stages share.
// Images fed by one video (the lenses of a dual-fisheye file) get the same texture pair.
void showFrames(StitchRun &run, const std::vector<CameraFrame> &at);
// Every camera's current frame in memory, for the CPU stitch: each image gets its video's frame.
bool framesInMemory(StitchRun &run);
// The frame's gains from the overlaps into gains (3 per image); false when none could be estimated.
bool estimateGains(StitchRun &run, std::vector<float> &gains);
// Output frame k's exposure: a new estimate on the cadence, then the tracked gains applied.
void trackExposure(StitchRun &run, long k);

}  // namespace orvalis::app
