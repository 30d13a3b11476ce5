#pragma once
// The stitch from camera files to a panorama video, through the engine's exports in their
// documented order: platform, decoders, (audio offsets), seek, engine and project, encoder,
// the frame loop, then tear-down in reverse.

#include "inputs/cpu_render.h"
#include "output/encoder_settings.h"
#include "stitch/orientation_option.h"
#include "stitch/stabilise_option.h"
#include "stitch/rig_geometry_option.h"
#include "output/output_codec.h"
#include "output/output_rate.h"
#include "output/segment_stamp.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::app {

enum class OffsetSource { None, Audio, Given };

struct StitchSettings {
    std::string project;
    std::vector<std::string> videos;  // one per camera, in the project's image order (see camera_sources.h)
    bool detectChapters = false;      // add the chapter files that follow each video by its name
    std::string output;
    int width = 0, height = 0;        // 0: the default for the project and layout
    int layout = 0;                   // LAYOUT_ value
    CodecChoice codec;                // from the output's extension and the options
    EncoderSettings encoding;         // --encoder, --crf, --bitrate, --preset, --gop
    int colour = 0;                   // --colour: COLOUR_AUTO, COLOUR_BT601 or COLOUR_BT709
    OffsetSource offsetSource = OffsetSource::None;
    double syncLimit = 30;            // seconds of audio read per file
    std::vector<double> offsets;      // OffsetSource::Given: seconds per camera
    int audioCamera = 0;              // whose sound goes into the output; -1 for none
    double start = 0;                 // seconds into the synchronised footage
    double duration = -1;             // seconds; < 0 for all
    long frameLimit = -1;             // output frames; < 0 for all
    std::string exposure;             // "auto", "project", "none"; "" for project values when given, else auto
    bool halfRate = false;
    OutputRate rate;                  // --rate; unchosen: camera 0's
    // A segment of a farm plan: output frames from firstFrame on (frameLimit of them), the cameras
    // on the frames the whole stitch shows there, and no 360 metadata (the join adds it).
    // Its file then carries stamp (the frames and digest filled in), and appears under its name
    // only when it holds all frameLimit frames.
    long firstFrame = 0;
    bool segment = false;
    SegmentStamp stamp;
    bool overwrite = false;
    std::string previewPath;          // PNG of one stitched frame, "" for none
    long previewFrame = 0;
    bool quiet = false;
    bool verbose = false;             // also the start-up stages' times
    bool profile = false;             // the GL render's passes timed on the GPU (report.passes)
    double logEvery = 5;              // seconds between progress lines when not on a terminal
    int interpolation = 2;            // INTERPOLATION_ value: the resampling kernel (2: Lanczos-3)
    OutputOrientation orientation;    // --orient: the panorama turned as a whole
    Stabilisation stabilisation;      // --stabilise: the output turned per frame
    RigGeometryOptions geometry;      // --rig-radius, --distance, --seams
    RenderPath render = RenderPath::Auto;  // the GL render, the CPU stitch, or the CPU one on software GL
    // Called after each frame is rendered (the demo measures its PSNR here). Arguments: output
    // frame index, width, height, and a function that returns the frame as RGBA rows top first.
    std::function<void(long, int, int, const std::function<std::vector<uint8_t>()> &)> frameObserver;
};

// One start-up stage: when it began and ended, in seconds from the process's start.
struct StageTime {
    std::string name;
    double start = 0, end = 0;
};

// One pass of the GL render: its GPU time per frame over the frames profiled.
struct PassTime {
    std::string name;
    double meanMs = 0, worstMs = 0;
    int frames = 0;
};

struct StitchReport {
    std::vector<double> offsets;  // seconds per camera, as used
    int audioSummary = 0;         // processAudios' code when offsets came from audio
    int width = 0, height = 0;
    int encoderType = 0;          // the ENCODER_ value written
    double frameRate = 0;         // of the output
    long framesWritten = 0;
    bool interrupted = false;
    bool shortOfRequest = false;  // fewer frames than --frames / --duration asked for
    std::string shortfall;        // why the output is shorter than planned or asked, "" when it is not
    bool metadataWritten = false;
    bool previewWritten = false;
    bool cpuRender = false;       // the frames were stitched on the CPU
    int cpuThreads = 0;
    double seconds = 0;           // the frame loop's wall time
    double observerSeconds = 0;   // of which spent in the frame observer (not the stitch's)
    double decodeSeconds = 0, renderSeconds = 0, encodeSeconds = 0;
    double loadSeconds = 0;        // eng_load
    double firstFrameSeconds = 0;  // from the process's start until the first frame was written
    std::vector<StageTime> stages;  // the start-up stages in the order they began (--verbose shows them)
    std::vector<PassTime> passes;   // with --profile on the GL render
};

struct ProjectSummary;

// The output's frame rate: the chosen one, else camera 0's (inputRate), halved by --half-rate.
double outputRateOf(const StitchSettings &settings, double inputRate);
// Output frames a stitch of these settings writes, the cameras on their starts (decoders open).
long plannedFrames(const StitchSettings &settings, const std::vector<double> &starts, double inputRate);
// The frame size a stitch uses when none is given.
void defaultOutputSize(const ProjectSummary &project, int layout, int *width, int *height);

// Throws CommandError (or UsageError for settings that cannot work together). On an interrupt
// the frames written so far are finalised and the report says interrupted.
StitchReport runStitch(const StitchSettings &settings);

}  // namespace orvalis::app
