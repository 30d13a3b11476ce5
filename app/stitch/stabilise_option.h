#pragma once
// --stabilise none|lock|smooth, --smooth SECONDS and --orientation-source footage|metadata: the
// output turned per frame (eng_setOutputRotation) to hold or smooth the rig's own motion, measured
// from the footage in a first, small analysis pass or read from the camera's orientation record.

#include <string>
#include <vector>

namespace orvalis::app {

struct StitchSettings;

struct Stabilisation {
    int mode = 0;                     // STABILISE_ value
    double smoothSeconds = 1.0;       // smoothing time of smooth
    bool fromMetadata = false;        // the camera's record (GPMF) instead of the footage
    std::vector<double> turns;        // yaw, pitch, roll per output frame from frame 0, once measured
    bool trackInRun = false;          // measured by the run itself as it stitches (track_in_run.h)
};

constexpr const char *kStabiliseHelp =
    "hold the view steady: lock keeps the first frame's heading and horizon, smooth keeps a pan or turn and "
    "removes the shake (default none)";
constexpr const char *kSmoothHelp = "the smoothing time of --stabilise smooth (default 1 second)";
constexpr const char *kOrientationSourceHelp =
    "where --stabilise takes the rig's turns from: footage (default; tracked on each frame as it is stitched, "
    "on a CPU mono stitch 1024 wide or more, smooth holding the frames it looks ahead; else a first pass over a "
    "small stitch) or metadata (the "
    "orientation camera 0's file records, GoPro's GPMF)";

// Reads the three options into stabilisation; throws UsageError for a wrong word or time.
void parseStabilisation(const std::string &mode, const std::string &smooth, const std::string &source,
                        Stabilisation *stabilisation);

// Measures the rig's turns for the whole stitch of settings and fills settings.stabilisation.turns;
// returns the note that says where they came from. Throws CommandError when they cannot be had.
// With mayTrackInRun, turns the run can measure itself are left to it (trackInRun set, no note).
std::string measureStabilisation(StitchSettings &settings, bool mayTrackInRun = true);

// The turns from the orientation that video records, for frames of the stitch that start
// firstSecond into it at frameRate; returns the note. Throws CommandError, saying why, when the file
// records none or a malformed one.
std::string readRecordedTurns(Stabilisation &stabilisation, const std::string &video, double firstSecond,
                              double frameRate, long frames);

// Turns output frame k as measured (nothing without turns); clearTurn sets the engine back.
void applyTurn(const Stabilisation &stabilisation, long k);
void clearTurn();

}  // namespace orvalis::app
