#include "stitch/track_in_run.h"

#include "OrvalisEngine.h"
#include "inputs/cpu_render.h"
#include "stitch/look_ahead_turns.h"
#include "support/command_line.h"
#include "support/headless_gl.h"

#include <algorithm>
#include <string>

namespace orvalis::app {
namespace {

constexpr int kTrackedInRunWidth = 1024;
constexpr double kFastestRate = 60;

}  // namespace

bool trackedInRun(const StitchSettings &settings)
{
    const Stabilisation &s = settings.stabilisation;
    if (s.mode == STABILISE_NONE || s.fromMetadata || !s.turns.empty())
        return false;
    // The tracking wants one whole equirect.
    if (settings.layout != LAYOUT_MONO && settings.layout != LAYOUT_VIEW1 && settings.layout != LAYOUT_VIEW2)
        return false;
    // Below the analysis pass's own size the stitch would measure less finely than the pass does
    // (0: the project's size, a panorama's).
    if (settings.width != 0 && settings.width < kTrackedInRunWidth)
        return false;
    if (s.mode == STABILISE_SMOOTH) {
        // The pictures held for the look-ahead must fit, at the size asked for (the project's
        // own size is not known here) and the fastest common frame rate.
        if (settings.width <= 0 || settings.height <= 0)
            return false;
        const size_t bytes = static_cast<size_t>(settings.width) * settings.height * 3 / 2;
        const long held = smoothingReach(s.smoothSeconds * kFastestRate) + 2;
        if (static_cast<double>(held) * static_cast<double>(bytes) > static_cast<double>(kLookAheadBytes))
            return false;
    }
    if (settings.render == RenderPath::Cpu)
        return true;
    if (settings.render != RenderPath::Auto)
        return false;
    // The run asks the same of the context it makes: a software renderer means the CPU stitch.
    HeadlessGl gl;
    return gl.create() && eng_preferCpu();
}

void TrackInRun::turnFrame(long k)
{
    const StitchReport &report = run_.report;
    const int W = report.width, H = report.height;
    const std::vector<uint8_t> rgba = readStitchedFrame(W, H);
    std::vector<uint8_t> gray(rgba.size() / 4);
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = static_cast<uint8_t>((77 * rgba[4 * i] + 150 * rgba[4 * i + 1] + 29 * rgba[4 * i + 2]) >> 8);
    if (k == 0)
        eng_resetRotationTrack();
    double attitudes[6] = {first_[0], first_[1], first_[2], 0, 0, 0};
    if (eng_trackRotation(gray.data(), W, H, W, attitudes + 3) > 0)
        ++measured_;
    ++frames_;
    if (k == 0) {
        std::copy(attitudes + 3, attitudes + 6, first_);
        return;  // the reference itself: no turn
    }
    double turns[6];
    if (!eng_stabiliseRotations(attitudes, 2, STABILISE_LOCK, 0, turns))
        throw CommandError("the rig's turn at frame " + std::to_string(k) + " could not be held");
    eng_setOutputRotation(turns[3], turns[4], turns[5]);
    eng_render(run_.textures.data(), run_.settings.layout, -1.0f);
    eng_setOutputRotation(0, 0, 0);
}

std::string TrackInRun::note() const
{
    return "stabilise: lock, the rig's rotation from the footage (" + std::to_string(measured_) + " of " +
           std::to_string(frames_) + " frames measured, as they were stitched)";
}

}  // namespace orvalis::app
