#pragma once
// A farm plan: one stitch cut into segments of output frames, written once by `farm plan` and
// read by every segment task and by the join. It fixes everything that must be the same in every
// segment (inputs, offsets, size, layout, codec, frame range) so that no task measures or guesses
// anything itself, and it remembers each input's size, modification time and fingerprint (the
// project's, every video's and chapter's) so that an input edited or replaced after planning is
// noticed instead of being stitched into a file that mixes two versions.

#include "output/encoder_settings.h"
#include "stitch/orientation_option.h"
#include "stitch/rig_geometry_option.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

struct PlanInput {
    std::string path;      // absolute
    int64_t size = 0;      // bytes
    int64_t mtimeNs = 0;   // modification time, nanoseconds since the epoch
    std::string digest;    // fileFingerprint
};

// One video as the stitch numbers it (for the offsets and the sound).
struct PlanVideo {
    std::string path;      // its argument: absolute file, chapter files joined by ',', '#N' for a track
    int track = 0;
    bool upright = false;
};

struct PlanSegment {
    long firstFrame = 0;   // output frame index
    long frames = 0;
};

struct FarmPlan {
    std::string project;              // absolute
    std::vector<std::string> imageVideos;  // per project image, the video argument it takes (absolute)
    std::vector<PlanVideo> videos;    // distinct, in the order the stitch numbers them (offsets, audio)
    std::vector<PlanInput> files;     // the project, then every file the videos read, to notice changes
    std::vector<double> offsets;      // seconds per video, measured or given once
    std::string output;               // absolute; the joined file
    std::string segmentDir;           // absolute; where the segments are written
    std::string codec;                // "h264", "hevc", "hevc10", "wmv" or "nv12"
    std::string interpolation = "lanczos3";  // the --interp kernel, as the stitch takes it
    OutputOrientation orientation;    // --orient, degrees
    RigGeometryOptions geometry;      // --rig-radius, --distance, --seams
    std::string render = "auto";      // "auto", "gpu" or "cpu", as the stitch takes it
    std::string exposure;             // "auto", "project", "none" or "" (the stitch's default)
    EncoderSettings encoding;         // how every segment encodes
    std::string colour = "auto";      // --colour: "auto", "bt601" or "bt709"
    int width = 0, height = 0;
    int layout = 0;                   // LAYOUT_ value
    int audioCamera = 0;              // -1 for none
    double start = 0;                 // seconds into the synchronised footage
    bool halfRate = false;
    int rateNumerator = 0, rateDenominator = 0;  // --rate; 0/0: camera 0's
    double frameRate = 0;             // of the output, for the user's information
    long totalFrames = 0;
    std::vector<PlanSegment> segments;
    std::string fingerprint;          // of the plan file as read (not in it): what its segments carry
};

// Size, modification time and fingerprint of path now; throws CommandError when it cannot be read.
PlanInput describeInput(const std::string &path);
// "" when every input still has its planned size and time, else which changed and how.
std::string changedInputs(const FarmPlan &plan);

// Output frames [0, total) in count segments of nearly equal length (the first ones one longer).
std::vector<PlanSegment> splitFrames(long total, int count);

std::string planToJson(const FarmPlan &plan);
// Throws CommandError naming what is missing or malformed.
FarmPlan planFromJson(const std::string &text);

// Reads and parses a plan file; throws CommandError.
FarmPlan readPlan(const std::string &path);
// Where segment index (0-based) of the plan is written.
std::string segmentPath(const FarmPlan &plan, int index);

}  // namespace orvalis::app
