/*
 * Turns the stabilisation options into a yaw, pitch, roll triple per output frame and hands the
 * engine the triple of the frame being rendered. Parsing comes first, since mode and source choose
 * where the turns come from: a small extra stitch whose frames are tracked, the run itself, or a
 * video's orientation record. The extra stitch and the record both end in the same engine
 * smoothing, which fills the turns vector. The rotation tracker and the output rotation live in
 * the engine, so they outlast a call and have to be reset.
 */
#include "stitch/stabilise_option.h"

#include "OrvalisEngine.h"
#include "stitch/stitch_pipeline.h"
#include "stitch/track_in_run.h"
#include "support/command_line.h"
#include "support/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvalis::app {
namespace {

// The analysis pass's stitch: small enough to cost little, fine enough to measure a tenth of a degree.
constexpr int kAnalysisWidth = 1024, kAnalysisHeight = 512;

std::vector<uint8_t> grayOf(const std::vector<uint8_t> &rgba)
{
    // The weights add up to 256, so the shift by 8 brings the sum back to 0-255: white gives 255 *
    // 256 >> 8 = 255. Alpha is ignored.
    std::vector<uint8_t> gray(rgba.size() / 4);
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = static_cast<uint8_t>((77 * rgba[4 * i] + 150 * rgba[4 * i + 1] + 29 * rgba[4 * i + 2]) >> 8);
    return gray;
}

}  // namespace

void parseStabilisation(const std::string &mode, const std::string &smooth, const std::string &source,
                        Stabilisation *s)
{
    if (mode.empty() || mode == "none")
        s->mode = STABILISE_NONE;
    else if (mode == "lock")
        s->mode = STABILISE_LOCK;
    else if (mode == "smooth")
        s->mode = STABILISE_SMOOTH;
    else
        throw UsageError("--stabilise wants none, lock or smooth; got '" + mode + "'");
    if (!smooth.empty()) {
        double seconds = 0;
        // Written as !(seconds > 0) so that a NaN is refused too; 60 itself passes. An empty
        // option skips this block and keeps the time already set.
        if (!parseDouble(smooth, &seconds) || !(seconds > 0) || seconds > 60)
            throw UsageError("--smooth wants a time in seconds above 0 and up to 60; got '" + smooth + "'");
        s->smoothSeconds = seconds;
    }
    if (source.empty() || source == "footage")
        s->fromMetadata = false;
    else if (source == "metadata")
        s->fromMetadata = true;
    else
        throw UsageError("--orientation-source wants footage or metadata; got '" + source + "'");
}

std::string measureStabilisation(StitchSettings &settings, bool mayTrackInRun)
{
    Stabilisation &s = settings.stabilisation;
    // Cleared before any return, so a repeated call cannot leave turns of an earlier measurement
    // for applyTurn to use.
    s.turns.clear();
    s.trackInRun = false;
    if (s.mode == STABILISE_NONE || s.fromMetadata)
        return {};  // the record is read as the run starts, when its frame times are known
    if (mayTrackInRun && trackedInRun(settings)) {
        s.trackInRun = true;  // no second decode: the run tracks each frame as it stitches it
        return {};
    }
    // The pass works on a copy, so its size, layout and observer never reach the caller's
    // settings.
    StitchSettings pass = settings;
    pass.output = "/tmp/orvalis-motion-" + std::to_string(getpid()) + extensionOf(settings.output);
    pass.overwrite = true;
    pass.quiet = true;
    pass.previewPath.clear();
    pass.width = kAnalysisWidth;
    pass.height = kAnalysisHeight;
    pass.layout = LAYOUT_MONO;
    pass.audioCamera = -1;
    // The pass has to show the rig's motion unturned; the tracker would otherwise measure only
    // what a correction left over.
    pass.stabilisation = Stabilisation{};
    std::vector<double> attitudes;
    long measured = 0;
    eng_resetRotationTrack();
    // Three values are appended for each frame, even when the tracker reports no measurement, so
    // that the triple at 3 * k stays frame k's; measured only feeds the note. The lambda refers to
    // locals here, which is fine as runStitch is called before they go.
    pass.frameObserver = [&](long, int width, int height, const std::function<std::vector<uint8_t>()> &picture) {
        const std::vector<uint8_t> gray = grayOf(picture());
        double angles[3] = {0, 0, 0};
        if (eng_trackRotation(gray.data(), width, height, width, angles) > 0)
            ++measured;
        attitudes.insert(attitudes.end(), angles, angles + 3);
    };
    const StitchReport report = runStitch(pass);
    std::remove(pass.output.c_str());
    eng_resetRotationTrack();
    const long frames = static_cast<long>(attitudes.size() / 3);
    // An interrupted pass is refused even with frames in hand: its track would cover only part of
    // the stitch, and applyTurn would hold the last triple for the rest.
    if (frames == 0 || report.interrupted)
        throw CommandError("the analysis pass for --stabilise stitched no frame");
    s.turns.resize(attitudes.size());
    // The smoothing time is passed in frames, at the rate the pass reported: 1.5 s at 30 fps is
    // 45.
    if (!eng_stabiliseRotations(attitudes.data(), static_cast<int32_t>(frames), s.mode,
                                s.smoothSeconds * report.frameRate, s.turns.data()))
        throw CommandError("the rig's turns could not be smoothed");
    return "stabilise: " + std::string(s.mode == STABILISE_LOCK ? "lock" : "smooth") +
           ", the rig's rotation from the footage (" + std::to_string(measured) + " of " + std::to_string(frames) +
           " frames measured)";
}

std::string readRecordedTurns(Stabilisation &s, const std::string &video, double firstSecond, double frameRate,
                              long frames)
{
    std::vector<double> attitudes(static_cast<size_t>(3 * frames));
    // The record is read from the file's start and cut to the stitch's frames here.
    const long skip = static_cast<long>(std::lround(firstSecond * frameRate));
    // Holds the triples before the stitch's start as well. A start of 2 s at 30 fps skips 60
    // frames, so the copy below begins at element 180 and takes exactly 3 * frames values.
    std::vector<double> all(static_cast<size_t>(3 * (frames + skip)));
    const int32_t got = eng_readCameraOrientation(video.c_str(), frameRate, static_cast<int32_t>(frames + skip),
                                                  all.data());
    if (got <= 0) {
        const char *why = got == ORIENTATION_NONE       ? "records no orientation (no GPMF CORI)"
                          : got == ORIENTATION_BAD_DATA ? "has a malformed GPMF track"
                                                        : "does not open";
        throw CommandError("--orientation-source metadata: " + video + " " + why +
                           "; use --orientation-source footage");
    }
    std::copy(all.begin() + 3 * skip, all.end(), attitudes.begin());
    s.turns.resize(attitudes.size());
    if (!eng_stabiliseRotations(attitudes.data(), static_cast<int32_t>(frames), s.mode, s.smoothSeconds * frameRate,
                                s.turns.data()))
        throw CommandError("the recorded turns could not be smoothed");
    return "stabilise: " + std::string(s.mode == STABILISE_LOCK ? "lock" : "smooth") +
           ", the rig's rotation from the orientation " + video + " records";
}

void applyTurn(const Stabilisation &s, long k)
{
    if (s.turns.empty())
        return;
    // The empty test above must come first, as zero frames would make the upper bound -1. With 100
    // triples, k = 120 uses triple 99 and k = -1 uses triple 0.
    const long frames = static_cast<long>(s.turns.size() / 3);
    const long at = std::min(std::max(k, 0L), frames - 1);
    eng_setOutputRotation(s.turns[3 * at], s.turns[3 * at + 1], s.turns[3 * at + 2]);
}

// Zero angles replace the last turn applied, which the engine keeps, not Stabilisation.
void clearTurn() { eng_setOutputRotation(0, 0, 0); }

}  // namespace orvalis::app
